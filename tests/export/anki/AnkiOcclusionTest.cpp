// SPDX-License-Identifier: AGPL-3.0-or-later
#include <export/anki/AnkiOcclusion.h>

#include <gtest/gtest.h>

#include <QXmlStreamReader>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace {

using namespace AnkiOcclusion;

struct RectLook
{
    QString stroke, fill, opacity;
};

// The rects of an overlay, in order, and whether the document is well-formed.
QList<RectLook> rectsOf(const QString &svg, bool *wellFormed = nullptr)
{
    QList<RectLook> out;
    QXmlStreamReader r(svg);
    while (!r.atEnd()) {
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == u"rect") {
            const auto a = r.attributes();
            out << RectLook{a.value("stroke").toString(), a.value("fill").toString(),
                            a.value("fill-opacity").toString()};
        }
    }
    if (wellFormed)
        *wellFormed = !r.hasError();
    return out;
}

QList<Mask> masks(std::initializer_list<const char *> groups)
{
    QList<Mask> out;
    double x = 0;
    for (const char *g : groups) {
        Mask m;
        m.rect = QRectF(x, 0.5, 0.1, 0.25);
        if (g)
            m.group = QString::fromLatin1(g);
        out << m;
        x += 0.2;
    }
    return out;
}

// Runs the cards of one note with one picture; per card the fill colours of the question
// half's masks ("R" red, "W" white, lower case when transparent).
QStringList cardsOf(const Settings &s, const QList<Mask> &m, bool answer = false)
{
    QStringList cards;
    MaskState state;
    for (int guard = 0; guard < 10; ++guard) {
        state.hasMore = false;
        state.group.reset();
        bool stepped = false;
        stepExcerptPicture(s, state, "pic", m, stepped);
        const QString svg = generateSVG(s, m, QSizeF(200, 100), answer, state.indexOf("pic"),
                                        state.group);
        QString look;
        for (const RectLook &r : rectsOf(svg)) {
            QChar c = answer ? (r.stroke == "#FF0000" ? 'O' : 'W') : (r.fill == "#FF0000" ? 'R' : 'W');
            look += r.opacity == "1" ? c : c.toLower();
        }
        cards << look;
        if (state.group)
            state.visitedGroups.insert(*state.group);
        if (!state.hasMore)
            break;
    }
    return cards;
}

TEST(AnkiOcclusionTest, CardsPerMaskGroupAndMode)
{
    const Settings multi{true, 0, true};
    EXPECT_EQ(cardsOf(multi, masks({nullptr, nullptr, nullptr})),
              QStringList({"RWW", "WRW", "WWR"}));
    // Groups A, B, A: the A masks share the first card; the second A never starts one.
    EXPECT_EQ(cardsOf(multi, masks({"A", "B", "A"})), QStringList({"RWR", "WRW"}));
    // One card for all: every mask current; with the emphasis off they are only outlined.
    EXPECT_EQ(cardsOf(Settings{false, 0, true}, masks({nullptr, "A", nullptr})),
              QStringList({"RRR"}));
    EXPECT_EQ(cardsOf(Settings{false, 0, false}, masks({nullptr, "A", nullptr})),
              QStringList({"rrr"}));
    // No masks: one card whose overlay is only its group and title.
    EXPECT_EQ(cardsOf(multi, {}), QStringList({""}));
}

TEST(AnkiOcclusionTest, HideModesOnBothSides)
{
    const QList<Mask> m = masks({nullptr, nullptr});
    // Question side of the first card, then answer side, per hide mode.
    const struct
    {
        int hide;
        QString question, answer;
    } modes[] = {{0, "RW", "oW"}, {1, "RW", "ow"}, {2, "Rw", "ow"}};
    for (const auto &mode : modes) {
        const Settings s{true, mode.hide, true};
        EXPECT_EQ(cardsOf(s, m).value(0), mode.question) << mode.hide;
        EXPECT_EQ(cardsOf(s, m, true).value(0), mode.answer) << mode.hide;
    }
}

TEST(AnkiOcclusionTest, OverlayIsScaledWellFormedSvg)
{
    QList<Mask> m = masks({nullptr});
    m[0].rect = QRectF(0.25, 0.1, 0.5, 1.0 / 3);
    const QString svg = generateSVG(Settings{}, m, QSizeF(200, 90), false, 0, std::nullopt);
    bool wellFormed = false;
    EXPECT_EQ(rectsOf(svg, &wellFormed).size(), 1);
    EXPECT_TRUE(wellFormed);
    EXPECT_TRUE(svg.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>"));
    EXPECT_TRUE(svg.contains("<svg width=\"200\" height=\"90\" xmlns=\"http://www.w3.org/2000/svg\">"))
        << svg.toStdString();
    EXPECT_TRUE(svg.contains("<g><title>Masks</title>"));
    EXPECT_TRUE(svg.contains("x=\"50\" y=\"9\" width=\"100\" height=\"30\"")) << svg.toStdString();

    const QString empty = generateSVG(Settings{}, {}, QSizeF(10, 10), true, -1, std::nullopt);
    EXPECT_TRUE(empty.contains("<g><title>Masks</title></g></svg>")) << empty.toStdString();
}

// The overlay's numbers are written as Qt writes a double with 16 significant digits; the
// quick way for common magnitudes must give the same bytes for every value.
struct NumberCase
{
    const char *name;
    double value;
};

class OverlayNumbers : public testing::TestWithParam<NumberCase>
{
};

TEST_P(OverlayNumbers, AreWrittenAsQtWritesThem)
{
    const double v = GetParam().value;
    EXPECT_EQ(svgNumber(v).toStdString(), QString::number(v, 'g', 16).toStdString());
}

constexpr double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    AnkiOcclusionTest, OverlayNumbers,
    testing::Values(
        NumberCase{"zero", 0.0}, NumberCase{"negativeZero", -0.0}, NumberCase{"one", 1.0},
        NumberCase{"minusOne", -1.0}, NumberCase{"pictureWidth", 160}, NumberCase{"half", 0.5},
        NumberCase{"oneAndHalf", 1.5}, NumberCase{"minusTwoAndHalf", -2.5},
        NumberCase{"quarterOfWidth", 0.25 * 160}, NumberCase{"tenthOfWidth", 0.1 * 800},
        NumberCase{"thirdOfHeight", 90.0 / 3}, NumberCase{"thirdTimesHeight", 1.0 / 3 * 90},
        NumberCase{"justBelowThirty", 29.999999999999996},
        // The nearest double lies above 9.3: the sixteenth digit rounds up.
        NumberCase{"ninePointThree", 9.3}, NumberCase{"manyDecimals", 123.456789012345678},
        NumberCase{"twoThirdsOfHundred", 200.0 / 3}, NumberCase{"minusManyDecimals", -47.123456789},
        NumberCase{"belowOne", 0.75}, NumberCase{"tenthsSum", 0.1 + 0.2},
        NumberCase{"small", 1e-5}, NumberCase{"tiny", 5e-324},
        NumberCase{"lastWholeOfRange", 1e15 - 1}, NumberCase{"firstOutOfRange", 1e15},
        NumberCase{"justBelowRangeEnd", 999999999999999.9},
        NumberCase{"roundsUpToRangeEnd", 999999999999999.95},
        NumberCase{"roundsUpToPowerOfTen", 9999.99999999999999},
        NumberCase{"roundsUpInside", 9.9999999999999995},
        // Exactly halfway between two sixteen-digit texts.
        NumberCase{"tieAtFifteenWholeDigits", 100000000000000.25},
        NumberCase{"tieAtFourteenWholeDigits", 10000000000000.125},
        NumberCase{"tieRoundingUpEitherWay", 100000000000000.75},
        NumberCase{"sixteenDigits", 4503599627370495.5}, NumberCase{"large", 1e16},
        NumberCase{"huge", -1e300}, NumberCase{"largest", std::numeric_limits<double>::max()},
        NumberCase{"nan", std::numeric_limits<double>::quiet_NaN()}, NumberCase{"inf", kInf},
        NumberCase{"minusInf", -kInf}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(AnkiOcclusionTest, OverlayNumbersOverEveryMagnitudeAreWrittenAsQtWritesThem)
{
    // Seeded: doubles from random bits over the magnitudes an overlay has (and beyond), and
    // fractions of picture sizes as masks make them.
    std::mt19937_64 random(20261230);
    for (int i = 0; i < 40000; ++i) {
        const int exponent = int(random() % 60) - 8;
        const double fraction = double(random() >> 11) / double(std::uint64_t(1) << 53);
        const double scaled = std::ldexp(1.0 + fraction, exponent) * (random() % 2 ? 1 : -1);
        const double masked = double(random() % 10001) / 10000 * double(1 + random() % 4096);
        for (const double v : {scaled, masked, std::nextafter(masked, kInf), std::nextafter(masked, -kInf)})
            ASSERT_EQ(svgNumber(v).toStdString(), QString::number(v, 'g', 16).toStdString());
    }
}

TEST(AnkiOcclusionTest, LinkedPictureOnlyAsksForMoreAfterTheExcerptStepped)
{
    const Settings s{true, 0, true};
    const QList<Mask> excerpt = masks({nullptr});
    const QList<Mask> linked = masks({nullptr, nullptr});
    MaskState state;
    bool stepped = false;
    stepExcerptPicture(s, state, "e", excerpt, stepped);
    EXPECT_TRUE(stepped);
    EXPECT_FALSE(state.hasMore);
    stepLinkedPicture(s, state, "l", linked, false, stepped);
    EXPECT_TRUE(state.hasMore);
    EXPECT_EQ(state.indexOf("l"), -1);
    // Next card: the excerpt's last mask is done, so the linked picture steps now.
    state.hasMore = false;
    stepped = false;
    stepExcerptPicture(s, state, "e", excerpt, stepped);
    EXPECT_EQ(state.indexOf("e"), 1);
    EXPECT_FALSE(stepped);
    stepLinkedPicture(s, state, "l", linked, false, stepped);
    EXPECT_EQ(state.indexOf("l"), 0);
    EXPECT_TRUE(state.hasMore);
    // The excerpt picture now shows no current mask.
    const QList<RectLook> looks = rectsOf(generateSVG(s, excerpt, QSizeF(1, 1), false, 1, std::nullopt));
    EXPECT_EQ(looks.value(0).fill, "#FFFFFF");
    // The answer side never moves an index.
    stepLinkedPicture(s, state, "l", linked, true, stepped);
    EXPECT_EQ(state.indexOf("l"), 0);
}

} // namespace
