// SPDX-License-Identifier: AGPL-3.0-or-later
// Theme colours against the published table of resulting values, and the geometry strings.
#include <app/GeometryStrings.h>
#include <app/QlTheme.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using R = QlTheme::Role;

// One row of the colour table. The name becomes part of the test's name, so it has to be unique
// and hold nothing but letters, digits and underscores. The channels r, g and b run from 0 to 255,
// while alpha runs from 0 to 1.
struct ColorCase
{
    const char *name;
    R role;
    const char *theme;
    int r, g, b;
    double alpha;
};

class ThemeColors : public testing::TestWithParam<ColorCase>
{
};

// Channels are read as fractions and scaled back to 0..255, so a result that rounds to the
// neighbouring step still passes: 248 or 250 would do for an expected 249. Alpha is compared
// unscaled, so its tolerance is smaller; even an alpha held in eight bits, 179/255 = 0.702, is
// within 0.01 of 0.7.
TEST_P(ThemeColors, MatchTableWithinRounding)
{
    const ColorCase &c = GetParam();
    const QColor got = QlTheme::color(c.role, QString::fromLatin1(c.theme));
    EXPECT_NEAR(got.redF() * 255, c.r, 1.0);
    EXPECT_NEAR(got.greenF() * 255, c.g, 1.0);
    EXPECT_NEAR(got.blueF() * 255, c.b, 1.0);
    EXPECT_NEAR(got.alphaF(), c.alpha, 0.01);
}

// The "Purple" row expects the same 249, 249, 249 as "Default", which pins down that an unknown
// theme name falls back instead of giving an invalid colour. The last row expects alpha 0, so a
// mask fill that turns visible in Sepia fails even though its black channels match.
INSTANTIATE_TEST_SUITE_P(
    Themes, ThemeColors,
    testing::Values(ColorCase{"backgroundDefault", R::Background, "Default", 249, 249, 249, 1},
                    ColorCase{"unknownThemeIsDefault", R::Background, "Purple", 249, 249, 249, 1},
                    ColorCase{"textDefault", R::Text, "Default", 40, 48, 56, 1},
                    ColorCase{"textSepia", R::Text, "Sepia", 32, 21, 12, 1},
                    ColorCase{"textGray", R::Text, "Gray", 210, 210, 210, 1},
                    ColorCase{"tabBarDefault", R::TabBar, "Default", 238, 239, 241, 1},
                    ColorCase{"tabBarSepia", R::TabBar, "Sepia", 224, 212, 195, 1},
                    ColorCase{"tabBarGray", R::TabBar, "Gray", 56, 56, 56, 1},
                    ColorCase{"selectedDefault", R::TintForSelected, "Default", 29, 148, 255, 1},
                    ColorCase{"selectedGreen", R::TintForSelected, "Green", 0, 200, 204, 1},
                    ColorCase{"selectedWhite", R::TintForSelected, "White", 0, 79, 255, 1},
                    ColorCase{"selectedSepia", R::TintForSelected, "Sepia", 0, 156, 204, 1},
                    ColorCase{"selectedGray", R::TintForSelected, "Gray", 0, 129, 200, 1},
                    ColorCase{"darkBackgroundGray", R::TintForDarkBackground, "Gray", 196, 196, 196,
                              1},
                    ColorCase{"darkHeaderGreen", R::DarkBookHeader, "Green", 67, 72, 57, 1},
                    ColorCase{"darkHeaderGray", R::DarkBookHeader, "Gray", 15, 15, 15, 1},
                    ColorCase{"flashcardSepia", R::Flashcard, "Sepia", 58, 57, 52, 1},
                    ColorCase{"outline1Green", R::OutlineColor1, "Green", 230, 248, 196, 1},
                    ColorCase{"outline2Gray", R::OutlineColor2, "Gray", 65, 65, 65, 1},
                    ColorCase{"titleTextGreen", R::TitleText, "Green", 116, 139, 134, 1},
                    ColorCase{"mindMapDefault", R::MindMap, "Default", 243, 243, 243, 1},
                    ColorCase{"mindMapGray", R::MindMap, "Gray", 98, 98, 98, 1},
                    ColorCase{"urlLinkGreen", R::URLLink, "Green", 0, 120, 199, 1},
                    ColorCase{"titleLink3Sepia", R::TitleLink3, "Sepia", 123, 0, 110, 1},
                    ColorCase{"maskStrokeDefault", R::MaskStroke, "Default", 0, 0, 255, 1},
                    ColorCase{"maskStrokeGray", R::MaskStroke, "Gray", 210, 105, 0, 1},
                    ColorCase{"clozeFillGray", R::MaskFillForCloze, "Gray", 60, 60, 60, 0.7},
                    ColorCase{"clozeFillWhite", R::MaskFillForCloze, "White", 252, 252, 252, 0.7},
                    ColorCase{"maskFillClear", R::MaskFill, "Sepia", 0, 0, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// Both roles go through the same lookup and are compared as whole QColor values, without the
// tolerance of the table above. Changing one of the two colours by a single step in one theme
// therefore fails here, and the streamed theme name says where.
TEST(Themes, OutlineColor2IsBookPageInEveryTheme)
{
    for (const char *t : {"Default", "Green", "White", "Sepia", "Gray"})
        EXPECT_EQ(QlTheme::color(R::OutlineColor2, QString::fromLatin1(t)),
                  QlTheme::color(R::BookPage, QString::fromLatin1(t)))
            << t;
}

// One rectangle with the exact text it must be written as, spaces and digits included.
struct RectCase
{
    const char *name;
    QRectF rect;
    const char *text;
};

class GeometryStrings : public testing::TestWithParam<RectCase>
{
};

// The written text is compared literally, because QRectF's own comparison is approximate and would
// let a lost last digit through. The corner and the size are then checked as a round trip through
// their own pair of functions, without a fixed text.
TEST_P(GeometryStrings, WriteAndReadBack)
{
    const RectCase &c = GetParam();
    EXPECT_EQ(NSStringFromCGRect(c.rect), QString::fromLatin1(c.text));
    EXPECT_EQ(CGRectFromString(NSStringFromCGRect(c.rect)), c.rect);
    EXPECT_EQ(CGPointFromString(NSStringFromCGPoint(c.rect.topLeft())), c.rect.topLeft());
    EXPECT_EQ(CGSizeFromString(NSStringFromCGSize(c.rect.size())), c.rect.size());
}

// The fractional row fixes the number format: a third needs 16 digits, whole values such as 1
// carry no decimal point, and a tiny value goes to exponent form with two exponent digits, 1e-07.
INSTANTIATE_TEST_SUITE_P(Geometry, GeometryStrings,
                         testing::Values(RectCase{"whole", QRectF(10, 20, 30, 40),
                                                  "{{10, 20}, {30, 40}}"},
                                         RectCase{"fractional", QRectF(0.1, -2.5, 1.0 / 3, 1e-7),
                                                  "{{0.1, -2.5}, {0.3333333333333333, 1e-07}}"},
                                         RectCase{"zero", QRectF(), "{{0, 0}, {0, 0}}"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Bad input gives a zero value instead of an error, so callers cannot tell it from a stored zero.
// A variant holding the text "{1, 2}" also reads as a zero point: the Value functions take a
// variant of the geometry type and do not parse strings.
TEST(Geometry, MissingOrMalformedValuesReadAsZero)
{
    EXPECT_EQ(CGRectFromString(QStringLiteral("not a rect")), QRectF());
    EXPECT_EQ(CGRectValue(QVariant()), QRectF());
    EXPECT_EQ(CGPointValue(QVariant(QStringLiteral("{1, 2}"))), QPointF());
    EXPECT_EQ(CGSizeValue(QVariant(QSizeF(3, 4))), QSizeF(3, 4));
}

} // namespace
