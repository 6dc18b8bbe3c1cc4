// SPDX-License-Identifier: AGPL-3.0-or-later
// What clip notes show over a video by time: entries holding a position, time slots, mask
// rectangles in the picture, stroke colours, and collections that arrive malformed.
#include <media/VideoOverlays.h>
#include <model/QlStrokeRecord.h>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using media::VideoOverlays;

namespace {

// Both list keys are written even when they are empty, so an entry made here is well formed unless
// a test passes a bad time, such as the NaN used further down.
QVariantMap entry(double start, double end, const QString &id, QVariantList masks = {},
                  QVariantList strokes = {})
{
    return {{"startTime", start}, {"endTime", end}, {"noteid", id},
            {"maskRects", masks}, {"strokes", strokes}};
}

QVariantMap mask(QRectF unit, bool isText = false)
{
    return {{"rect", unit}, {"isText", isText}};
}

// The widths come back in the order contentAt gives the masks, so comparing the list checks the
// order of the entries as well as which ones are shown. A width of 1.0 prints as "1".
QStringList shownAt(const VideoOverlays &o, double t, int *visited = nullptr)
{
    // Each test entry carries one mask whose width names it.
    QStringList ids;
    for (const QVariantMap &m : o.contentAt(t, visited).maskRects)
        ids << QString::number(m.value("rect").toRectF().width());
    return ids;
}

TEST(VideoOverlays, EntriesHoldingAPositionWithInclusiveEnds)
{
    VideoOverlays o;
    // The time array holds the starts and ends of both entries in order. The first entry covers 5
    // to 10 and the second 8 to 12, so they overlap from 8 to 10.
    o.setStrokesInfo({{"timeArray", QVariantList{5, 8, 10, 12}},
                      {"notesArray", QVariantList{entry(5, 10, "a", {mask({0, 0, 1, 1})}),
                                                  entry(8, 12, "b", {mask({0, 0, 2, 1})})}}});
    struct Case { double t; QStringList shown; };
    // At 10 the first entry is still shown because its end counts as inside, and at 11 only the
    // second is left. 12 is the second entry's own inclusive end, and 12.5 lies past everything.
    const Case cases[] = {{9, {"1", "2"}}, {10, {"1", "2"}}, {11, {"2"}}, {12, {"2"}}, {4, {}},
                          {12.5, {}}};
    for (const Case &c : cases)
        EXPECT_EQ(shownAt(o, c.t), c.shown) << c.t;
    // At 4 the first entry, starting at 5, is already too late. It is counted as visited and ends
    // the walk, so the second is not looked at. Stopping early like this is right only while the
    // entries are sorted by start.
    int visited = 0;
    shownAt(o, 4, &visited);
    EXPECT_EQ(visited, 1) << "the walk stops at the first entry starting later";
}

TEST(VideoOverlays, TimeSlotsChangeOnlyAtBoundaries)
{
    VideoOverlays o;
    o.setStrokesInfo({{"timeArray", QVariantList{5, 8, 10, 12}}, {"notesArray", QVariantList{}}});
    // A slot is the number of listed times at or before the position. 7.99 has only 5 behind it
    // and gives 1, 8 gives 2 because a boundary belongs to the slot it opens, and 300 has passed
    // all four.
    const std::pair<double, int> bounds[] = {{0, 0},  {4.99, 0}, {5, 1},  {7.99, 1}, {8, 2},
                                            {9.5, 2}, {10, 3},  {11, 3}, {12, 4},   {300, 4}};
    for (auto [t, slot] : bounds)
        EXPECT_EQ(o.slotFor(t), slot) << t;
    // These calls depend on their order, since each compares with the slot left by the one before.
    // 6 moves a fresh object from slot 0 to 1, 7 and 7.9 stay in 1, and 8.0 enters 2.
    EXPECT_TRUE(o.refreshTimeSlot(6));
    EXPECT_FALSE(o.refreshTimeSlot(7)) << "same slot: no repaint";
    EXPECT_FALSE(o.refreshTimeSlot(7.9));
    EXPECT_TRUE(o.refreshTimeSlot(8.0));
    // Without any collection there are no boundaries to pass, so the slot is 0 and the lookup has
    // to cope with an empty list.
    VideoOverlays empty;
    EXPECT_EQ(empty.slotFor(3), 0);
}

TEST(VideoOverlays, MaskRectanglesScaleToThePictureAndClip)
{
    const QSizeF size(400, 300);
    struct Case { const char *name; QRectF unit; bool isText; QRectF expected; };
    // Unit rectangles are multiplied by the picture's size: 0.25 of 400 is 100 and 0.5 of 300 is
    // 150. The one past the edge would run from 300 to 500 across and from 225 to 375 down, and is
    // cut at 400 and 300, which leaves 100 by 75.
    const Case cases[] = {
        {"inside", {0.25, 0.5, 0.5, 0.25}, false, {100, 150, 200, 75}},
        {"pastTheEdge", {0.75, 0.75, 0.5, 0.5}, false, {300, 225, 100, 75}},
        {"text", {0.1, 0.1, 0.2, 0.2}, true, {}},
        {"outside", {1.5, 1.5, 0.2, 0.2}, false, {}},
    };
    for (const Case &c : cases) {
        const QPainterPath path = VideoOverlays::maskPath({mask(c.unit, c.isText)}, size);
        // An expected rectangle left as {} has no width and no height, which marks the cases that
        // must add nothing to the path: a text mask, and one wholly outside the picture.
        if (c.expected.isNull())
            EXPECT_TRUE(path.isEmpty()) << c.name;
        else
            EXPECT_EQ(path.boundingRect(), c.expected) << c.name;
    }
}

TEST(VideoOverlays, StrokeAlphaRules)
{
    struct Case { const char *color; int maskMode; double alpha; bool shadow; double red; };
    // The fourth number is the alpha, and the colour numbers arrive already multiplied by it: red
    // 0.25 with alpha 0.25 is expected back as 1. The drawn alpha is the square root, so 0.25
    // becomes 0.5. The shadow follows the alpha that was read, not the one drawn, which is why
    // mode 2 is opaque and still has a shadow.
    const Case cases[] = {
        {"0.25 0 0 0.25", 0, 0.5, true, 1},  // translucent: square root, with a shadow
        {"0.25 0 0 0.25", 1, 0.5, true, 1},
        {"0.25 0 0 0.25", 2, 1.0, true, 1},  // test mode: opaque, same shadow
        {"0 0 1 1", 0, 1.0, false, 0},
        {"0.5 0 0 0.5", 2, 1.0, true, 1},
        {"garbage", 0, 1.0, false, 0},       // unreadable: opaque black
    };
    for (const Case &c : cases) {
        // Reset for each case, so that a shadow reported for an earlier colour can't pass for this
        // one's answer.
        bool shadow = false;
        const QColor color = VideoOverlays::strokeColor(QString::fromLatin1(c.color), c.maskMode, &shadow);
        // QColor keeps its components as 16-bit integers, so a value like 0.5 does not come back
        // exactly and needs the tolerance.
        EXPECT_NEAR(color.alphaF(), c.alpha, 0.01) << c.color << " mode " << c.maskMode;
        EXPECT_EQ(shadow, c.shadow) << c.color;
        EXPECT_NEAR(color.redF(), c.red, 0.01) << c.color;
    }
}

TEST(VideoOverlays, MalformedCollectionsAreSkippedAndOrdered)
{
    VideoOverlays o;
    // Of the times, "x" and NaN are dropped, the repeated 5 counts once and the rest is sorted. Of
    // the notes, the number, the entry starting at NaN and the map holding only a start are
    // dropped. The two that remain arrive with the later one first.
    o.setStrokesInfo(
        {{"timeArray", QVariantList{12, "x", 5, 5, std::nan("")}},
         {"notesArray", QVariantList{entry(8, 12, "late", {mask({0, 0, 2, 1})}), QVariant(3),
                                     entry(std::nan(""), 9, "nan"), QVariantMap{{"startTime", 1}},
                                     entry(5, 10, "early", {mask({0, 0, 1, 1})}, {QVariant("s")})}}});
    // This must stop the test on failure, because the lines below index into the list.
    ASSERT_EQ(o.entries().size(), 2);
    EXPECT_EQ(o.entries().at(0).noteid, "early");
    EXPECT_TRUE(o.entries().at(0).strokes.isEmpty()) << "a stroke that is not a map is dropped";
    // Had the second 5 been kept, two times would lie before 6 and the slot would be 2.
    EXPECT_EQ(o.slotFor(6), 1) << "times read: 5 and 12";
    EXPECT_EQ(shownAt(o, 9), (QStringList{"1", "2"}));
}

TEST(VideoOverlays, PaintsStrokesScaledToThePictureAndMasksOverThem)
{
    // The points are given in a 100 by 100 picture and painted on 400 by 300, so the line runs
    // from (40, 150) to (360, 150).
    const QVariantMap stroke{{"points", QVariantList{QPointF(10, 50), QPointF(90, 50)}},
                             {"weights", QVariantList{6.0, 6.0}},
                             {"color", "0 0 1 1"},
                             {"size", QSizeF(100, 100)}};
    // The same stroke as a card stores what is drawn on it: its lists packed.
    const QVariantMap packed{{"points_zipped", QlStrokeRecord::encodePoints({QPointF(10, 50),
                                                                             QPointF(90, 50)})},
                             {"weights_zipped", QlStrokeRecord::encodeWeights({6.0, 6.0})},
                             {"color", "0 0 1 1"},
                             {"size", QSizeF(100, 100)}};
    media::OverlayColors colors{Qt::red, {QColor(0, 255, 0), QColor(0, 128, 0), QColor(255, 255, 0)},
                                Qt::black};
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    VideoOverlays o;
    // Both forms go through the same checks, so a packed stroke has to unpack to the same picture
    // as the plain one.
    for (const auto &[form, drawn] : {std::pair{"plain", stroke}, std::pair{"packed", packed}}) {
        o.setStrokesInfo({{"timeArray", QVariantList{0, 10}},
                          {"notesArray", QVariantList{entry(0, 10, "n",
                                                            {mask({0.6, 0.6, 0.3, 0.3})},
                                                            {drawn})}}});
        image.fill(Qt::white);
        {
            // The inner block destroys the painter, which finishes the drawing before the pixels
            // are read and the image is filled again.
            QPainter p(&image);
            VideoOverlays::paint(&p, image.size(), o.contentAt(5), 0, colors);
        }
        EXPECT_EQ(image.pixelColor(200, 150), QColor(0, 0, 255))
            << form << ": stroke across the middle";
        EXPECT_EQ(image.pixelColor(200, 100), QColor(Qt::white)) << form;
        // The mask covers 240 to 360 across and 180 to 270 down, so this pixel is its centre. It
        // takes the first of the three mask colours.
        EXPECT_EQ(image.pixelColor(300, 225), QColor(0, 255, 0)) << form << ": mask fill";
    }
    // A stroke whose picture has no size is left out rather than drawn unscaled.
    o.setStrokesInfo({{"notesArray", QVariantList{entry(0, 10, "n", {}, {QVariantMap{
                                                      {"points", stroke.value("points")},
                                                      {"weights", stroke.value("weights")},
                                                      {"color", "0 0 1 1"}}})}}});
    image.fill(Qt::white);
    {
        QPainter p(&image);
        VideoOverlays::paint(&p, image.size(), o.contentAt(5), 0, colors);
    }
    // Drawn unscaled, the line would run from (10, 50) to (90, 50) and colour this pixel blue.
    EXPECT_EQ(image.pixelColor(50, 50), QColor(Qt::white));
}

// A translucent stroke casts a soft shadow 4 points down: it fades out well past the line's
// edge instead of ending there. An opaque stroke casts none.
TEST(VideoOverlays, TranslucentStrokesCastASoftShadow)
{
    media::OverlayColors colors{Qt::red, {Qt::green, Qt::green, Qt::green}, Qt::black};
    struct Case { const char *what; const char *color; bool shadow; };
    const Case cases[] = {
        {"translucent", "0 0 0.25 0.25", true},
        {"opaque", "0 0 1 1", false},
    };
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    for (const Case &c : cases) {
        const QVariantMap stroke{{"points", QVariantList{QPointF(10, 50), QPointF(90, 50)}},
                                 {"weights", QVariantList{2.0, 2.0}},
                                 {"color", c.color},
                                 {"size", QSizeF(100, 100)}};
        VideoOverlays o;
        o.setStrokesInfo({{"timeArray", QVariantList{0, 10}},
                          {"notesArray", QVariantList{entry(0, 10, "n", {}, {stroke})}}});
        image.fill(Qt::white);
        {
            QPainter p(&image);
            VideoOverlays::paint(&p, image.size(), o.contentAt(5), 0, colors);
        }
        // The line lies about y 147 to 153, its shadow's own edge about 4 lower. Only blue is
        // drawn, so red tells the shadow.
        int shaded = 0;
        // Row 158 is just below where a hard-edged shadow would end, about 153 plus 4. Such a
        // shadow would leave these rows white and count 0, so the 6 shaded rows asked for below
        // can only come from a blurred edge.
        for (int y = 158; y < 180; ++y)
            shaded += image.pixelColor(200, y).red() < 250;
        if (c.shadow) {
            EXPECT_GE(shaded, 6) << c.what << ": the shadow fades out below the line";
        } else {
            EXPECT_EQ(shaded, 0) << c.what;
        }
        // The blur must also stay near the line: 80 rows below it and 50 rows above it the picture
        // is untouched.
        EXPECT_EQ(image.pixelColor(200, 230), QColor(Qt::white)) << c.what;
        EXPECT_EQ(image.pixelColor(200, 100), QColor(Qt::white)) << c.what;
    }
}

} // namespace
