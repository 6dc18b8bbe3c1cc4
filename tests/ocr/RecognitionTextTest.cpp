// SPDX-License-Identifier: AGPL-3.0-or-later
// What the board makes of answers and pictures: lines joined with the right separators and one
// character entry per unit of the text; pictures bounded, flattened and sharpened; likeness.
#include <ocr/RecognitionText.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRectF>

#include <gtest/gtest.h>

namespace {

// Checks how recognised lines become one text, how pictures are prepared for recognition, and how
// alike two texts score. The joining cases describe lines briefly; answer() turns them into the
// JSON a service would send, and joinWordsResult() reads that back into a string and a list of
// characters. The list, when there is one, must match the string unit by unit. The picture tests
// use small synthetic images whose expected sizes and pixels can be worked out by hand.
struct Line
{
    const char16_t *words;
    const char16_t *located; // characters given a box, in order; nullptr: no "chars"
};

QByteArray answer(const QList<Line> &lines)
{
    QJsonArray list;
    // Counts on across all lines, so every box has its own left edge: 10, 20, 30 and so on.
    int x = 0;
    for (const Line &l : lines) {
        QJsonObject o{{"words", QString::fromUtf16(l.words)}};
        // Null leaves "chars" out of the line altogether, while an empty string would write an
        // empty array.
        if (l.located) {
            QJsonArray chars;
            for (QChar c : QString::fromUtf16(l.located))
                chars.append(QJsonObject{{"char", QString(c)},
                                         {"location", QJsonObject{{"left", x += 10}, {"top", 5}, {"width", 8}, {"height", 12}}}});
            o.insert("chars", chars);
        }
        list.append(o);
    }
    return QJsonDocument(QJsonObject{{"words_result", list}}).toJson();
}

struct JoinCase
{
    const char *name;
    QList<Line> lines;
    const char16_t *text;
};

class Joining : public testing::TestWithParam<JoinCase>
{
};

TEST_P(Joining, JoinsLinesAndKeepsOneEntryPerUnit)
{
    const JoinCase &c = GetParam();
    const RecognitionText::Joined joined = RecognitionText::joinWordsResult(answer(c.lines));
    EXPECT_EQ(joined.string, QString::fromUtf16(c.text));
    // One line with boxes is enough to require entries for the whole text, including lines that
    // have none.
    bool located = false;
    for (const Line &l : c.lines)
        located = located || l.located;
    if (!located) {
        EXPECT_TRUE(joined.charList.isEmpty());
        return;
    }
    // Separators count as well: "Hello." and "World" join to 6 + 1 + 5 = 12 units and need 12
    // entries. The sizes must agree before the loop may index both.
    ASSERT_EQ(joined.charList.size(), joined.string.size());
    // "char" holds the UTF-16 unit as a number, not as a string.
    for (qsizetype i = 0; i < joined.string.size(); ++i)
        EXPECT_EQ(joined.charList.at(i).toMap().value("char").toInt(), joined.string.at(i).unicode()) << i;
}

// The separator depends on the text around it: a full stop gives a line break, Latin words a
// space, Chinese lines nothing, and the very short "ab" and "cd" nothing either. In "HxZlo" the x
// and Z do not occur in "Hello" and are skipped, yet l and o after them still find their places.
// Characters without a box, such as the b in "a bc de", keep an entry.
INSTANTIATE_TEST_SUITE_P(
    Lines, Joining,
    testing::Values(
        JoinCase{"fullStopBreaksTheLine", {{u"Hello.", nullptr}, {u"World", nullptr}}, u"Hello.\nWorld"},
        JoinCase{"latinGetsASpace", {{u"Hello", nullptr}, {u"World", nullptr}}, u"Hello World"},
        JoinCase{"cjkJoinsDirectly", {{u"你好世界朋友", nullptr}, {u"再见了朋友们", nullptr}}, u"你好世界朋友再见了朋友们"},
        JoinCase{"ideographicStop", {{u"你好世界朋友。", nullptr}, {u"再见了朋友们", nullptr}}, u"你好世界朋友。\n再见了朋友们"},
        JoinCase{"shortLinesJoinBare", {{u"ab", nullptr}, {u"cd", nullptr}}, u"abcd"},
        JoinCase{"trailingBlankNoSpace", {{u"Hello ", nullptr}, {u"World", nullptr}}, u"Hello World"},
        JoinCase{"emptyResult", {}, u""},
        JoinCase{"separatorsAreEntries", {{u"Hello.", u"Hello."}, {u"World", u"World"}}, u"Hello.\nWorld"},
        JoinCase{"gapsAndTailUnlocated", {{u"a bc de", u"ac"}, {u"fghij", u"g"}}, u"a bc de fghij"},
        JoinCase{"unknownCharDropped", {{u"Hello", u"HxZlo"}}, u"Hello"},
        JoinCase{"someLinesWithoutChars", {{u"Hello", u"Hello"}, {u"World", nullptr}}, u"Hello World"}),
    [](const testing::TestParamInfo<JoinCase> &info) { return std::string(info.param.name); });

TEST(Joining, LocatedCharactersKeepTheirBoxesInPixels)
{
    const RecognitionText::Joined joined = RecognitionText::joinWordsResult(answer({{u"ab", u"ab"}}));
    ASSERT_EQ(joined.charList.size(), 2);
    // The second character has left edge 20, as answer() steps by 10 from 10.
    EXPECT_EQ(joined.charList.at(1).toMap().value("rect").toRectF(), QRectF(20, 5, 8, 12));
}

TEST(Joining, NotJsonIsEmpty)
{
    EXPECT_TRUE(RecognitionText::joinWordsResult("<html>").string.isEmpty());
}

TEST(Preparing, BoundsTheLongerSideAndKeepsSmallPictures)
{
    QImage wide(3000, 1000, QImage::Format_RGB32);
    wide.fill(Qt::gray);
    // The longer side shrinks from 3000 to 1024, and 1000 × 1024 / 3000 = 341.3 becomes 341.
    EXPECT_EQ(RecognitionText::prepare(wide, false).pixelSize, QSizeF(1024, 341));
    QImage small(800, 600, QImage::Format_RGB32);
    small.fill(Qt::gray);
    const RecognitionText::PreparedPicture p = RecognitionText::prepare(small, false);
    EXPECT_EQ(p.pixelSize, QSizeF(800, 600));
    QImage decoded;
    // The JPEG is decoded to prove that the bytes have the size reported beside them.
    ASSERT_TRUE(decoded.loadFromData(p.jpeg, "JPEG"));
    EXPECT_EQ(decoded.size(), QSize(800, 600));
}

TEST(Preparing, TransparentPicturesLieOnWhite)
{
    QImage clear(40, 20, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    const RecognitionText::PreparedPicture p = RecognitionText::prepare(clear, false);
    // Read from the prepared image, not from the JPEG, whose lossy coding need not keep an exact
    // white.
    EXPECT_EQ(p.image.pixel(10, 10), qRgb(255, 255, 255));
}

TEST(Preparing, SharpeningRaisesEdgeContrast)
{
    QImage soft(120, 20, QImage::Format_RGB32);
    for (int x = 0; x < 120; ++x)
        for (int y = 0; y < 20; ++y)
            soft.setPixel(x, y, x < 60 ? qRgb(100, 100, 100) : qRgb(160, 160, 160));
    const QImage sharp = RecognitionText::unsharpMask(soft, 3, 10);
    // The edge lies between x = 59 and x = 60. Sharpening must push the dark side below its 100
    // and the light side above its 160, while x = 0, far from the edge, stays exactly 100.
    EXPECT_LT(qGray(sharp.pixel(58, 10)), 100);
    EXPECT_GT(qGray(sharp.pixel(61, 10)), 160);
    EXPECT_EQ(qGray(sharp.pixel(0, 10)), 100); // flat areas stay
}

TEST(Likeness, EqualTextsScoreOneAndEditsLower)
{
    // Case and doubled blanks do not count, so this is exactly 1. The next pair differs in one
    // letter of 25 and must still reach 0.9.
    EXPECT_EQ(RecognitionText::fuzzyScore("Hello  World", "hello world"), 1.0);
    EXPECT_GE(RecognitionText::fuzzyScore("The quick brown fox jumps", "The quick brown fox jumqs"), 0.9);
    EXPECT_LT(RecognitionText::fuzzyScore("The quick brown fox", "Something else"), 0.5);
    // An empty text scores 0.
    EXPECT_EQ(RecognitionText::fuzzyScore("", "x"), 0.0);
}

} // namespace
