// SPDX-License-Identifier: AGPL-3.0-or-later
// The small drawing utilities: list filter and words, the sample-text service (no address: no
// text), the sample outlines' curve counts, the noise tile, regular shapes, fitting, contrast,
// shadows, gradients and masks.
#include "ink/GradientEffects.h"
#include "ink/PathUtilities.h"
#include "ink/SampleShapes.h"

#include <platform/foundation/UserDefaults.h>

#include <QPainter>

#include <gtest/gtest.h>

using namespace drawlib;

namespace {

// Cubic curves per subpath.
QList<int> curvesPerSubpath(const QPainterPath &path)
{
    // Qt stores one cubic as a curve-to element followed by two data elements, so counting
    // curve-to elements alone gives one per curve, and straight lines add nothing. Calling last()
    // is sound because a path that has elements begins with a move-to, which appends the first
    // counter.
    QList<int> out;
    for (int i = 0; i < path.elementCount(); ++i) {
        const auto e = path.elementAt(i);
        if (e.isMoveTo())
            out.append(0);
        else if (e.isCurveTo())
            ++out.last();
    }
    return out;
}

} // namespace

TEST(DrawingUtilities, ListsWordsAndSampleText)
{
    const QVariantList odd = collect({1, 2, 3, 4, 5}, [](const QVariant &v) { return v.toInt() % 2; });
    EXPECT_EQ(odd, (QVariantList{1, 3, 5}));
    EXPECT_EQ(words("  one\ttwo\n\nthree "), (QStringList{"one", "two", "three"}));
    struct Case
    {
        int start;
        int length;
        QString expected;
    };
    // Start counts words from 0, and a range that runs past the end gives nothing rather than a
    // shortened text: {2, 2} would need a fourth word. Qt treats a null and an empty QString as
    // equal, so this loop checks the text, not nullness.
    const Case cases[] = {{0, 2, "one two"}, {1, 2, "two three"}, {2, 2, QString()},
                          {3, 0, QString()}, {0, 0, ""}};
    for (const Case &c : cases)
        EXPECT_EQ(wordRange("one two three", c.start, c.length), c.expected) << c.start << "+" << c.length;

    // No service address (the default), or one that is not http(s): no text.
    UserDefaults *d = UserDefaults::standardUserDefaults();
    // The key lives in the shared defaults store. It is cleared first so a leftover value cannot
    // decide the result, and again at the end so later tests do not inherit the file address.
    d->removeObjectForKey(SampleTextServiceKey);
    EXPECT_TRUE(ipsum(2).isNull());
    // The path names a file that exists on Unix systems, so a null result there cannot be put down
    // to a missing file.
    d->setStringForKey("file:///etc/passwd", SampleTextServiceKey);
    EXPECT_TRUE(lorem(2).isNull());
    EXPECT_TRUE(loremWords(3).isNull());
    d->removeObjectForKey(SampleTextServiceKey);
}

TEST(DrawingUtilities, SampleOutlinesAndNoise)
{
    EXPECT_EQ(curvesPerSubpath(BuildBunnyPath()), QList<int>{27});
    EXPECT_EQ(curvesPerSubpath(BuildMoofPath()), (QList<int>{20, 23, 4}));
    EXPECT_EQ(curvesPerSubpath(BuildStarPath()), QList<int>{13});
    const QBrush a = NoiseColor();
    const QBrush b = NoiseColor();
    EXPECT_EQ(a.textureImage().size(), QSize(128, 128));
    EXPECT_EQ(a.textureImage(), b.textureImage()); // made once
}

TEST(DrawingUtilities, RegularShapesAndFitting)
{
    // Starting from true shows that the failing call really writes false; the next call then has
    // to set it back to true.
    bool ok = true;
    EXPECT_TRUE(BezierPolygon(2, &ok).isEmpty());
    EXPECT_FALSE(ok);
    const QPainterPath square = BezierPolygon(4, &ok);
    EXPECT_TRUE(ok);
    EXPECT_NEAR(square.elementAt(0).x, 0.5, 1e-9);
    EXPECT_NEAR(square.elementAt(0).y, 0.0, 1e-9);
    EXPECT_EQ(curvesPerSubpath(BezierInflectedShape(5, 0.3)), QList<int>{5});
    EXPECT_TRUE(BezierStarShape(2, 0.5).isEmpty());
    EXPECT_EQ(BezierStarShape(5, 0.5).elementCount(), 1 + 10); // the last line ends at the start

    QPainterPath path;
    path.addRect(0, 0, 10, 20);
    // Fitting keeps the proportions: 10 by 20 into 50 by 50 scales by the smaller of 5 and 2.5,
    // giving 25 by 50 centred on (125, 125).
    FitPathToRect(path, QRectF(100, 100, 50, 50));
    const QRectF box = PathBoundingBox(path);
    EXPECT_NEAR(box.center().x(), 125, 1e-6);
    EXPECT_NEAR(box.height(), 50, 1e-6);
    EXPECT_NEAR(box.width(), 25, 1e-6);
    // Adjusting stretches each axis on its own. Keeping proportions would scale the 25 by 50 box
    // by 0.2 and leave it only 5 wide.
    AdjustPathToRect(path, QRectF(0, 0, 40, 10));
    EXPECT_NEAR(PathBoundingBox(path).width(), 40, 1e-6);
    EXPECT_EQ(PathCenter(nullptr), QPointF(0, 0));

    EXPECT_EQ(ContrastColor(Qt::white), QColor(Qt::black));
    EXPECT_EQ(ContrastColor(QColor(20, 20, 80)), QColor(Qt::white));
    EXPECT_EQ(ContrastColor(Qt::yellow), QColor(Qt::black));

    StrokedPath s;
    s.addDashes();
    EXPECT_EQ(s.dashes, (QVector<qreal>{6, 2}));
    s.addDashes({});
    EXPECT_EQ(s.dashes, (QVector<qreal>{6, 2})); // an empty pattern changes nothing
    StrokedPath t;
    s.lineWidth = 4;
    CopyBezierState(s, t);
    EXPECT_EQ(t.lineWidth, 4);
    EXPECT_EQ(t.dashes, s.dashes);
}

TEST(DrawingUtilities, ShadowsGradientsAndMasks)
{
    QImage img(100, 100, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    QPainterPath box;
    box.addRect(30, 30, 40, 40);
    // With no blur the shadow is the box moved to 40..80 on both axes. (50, 50) lies in both
    // squares, (75, 75) only in the shadow, and (20, 20) in neither.
    DrawShadow(&p, &box, Qt::black, QPointF(10, 10), 0);
    p.end();
    EXPECT_EQ(qAlpha(img.pixel(50, 50)), 0);   // inside the path: no shadow
    EXPECT_GT(qAlpha(img.pixel(75, 75)), 200); // outside, offset: shadow
    EXPECT_EQ(qAlpha(img.pixel(20, 20)), 0);
    DrawShadow(nullptr, &box, Qt::black, {}, 0); // logs, draws nothing
    DrawShadow(&p, nullptr, Qt::black, {}, 0);

    EXPECT_FALSE(Gradient::gradientWithColorsLocations(nullptr, nullptr).has_value());
    EXPECT_EQ(Gradient::rainbow().gradient().size(), 25);
    EXPECT_FALSE(Gradient::gradientUsingInterpolationBlock({}, Qt::red, Qt::blue).has_value());
    const QImage g = GradientImage(Qt::red, Qt::blue, QSize(10, 100));
    // The first colour belongs to the top row and the second to the bottom one. The limit of 240
    // leaves room for end rows that are slightly blended.
    EXPECT_GT(g.pixelColor(5, 0).red(), 240);
    EXPECT_GT(g.pixelColor(5, 99).blue(), 240);
    // Halfway between 0 and 255 is 127.5, which must round up.
    EXPECT_EQ(InterpolateBetweenColors(Qt::black, Qt::white, 0.5).red(), 128);

    QImage solid(20, 20, QImage::Format_ARGB32_Premultiplied);
    solid.fill(Qt::red);
    QImage mask(20, 20, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::black);
    // The temporary painter is destroyed at the end of this statement, so painting has finished
    // before the mask is read. Both halves of the mask are opaque, which means its brightness
    // decides what stays, not its alpha.
    QPainter(&mask).fillRect(0, 0, 10, 20, Qt::white);
    const QImage masked = ApplyMaskToImage(solid, mask);
    EXPECT_EQ(qAlpha(masked.pixel(5, 5)), 255);
    EXPECT_EQ(qAlpha(masked.pixel(15, 5)), 0);
    EXPECT_TRUE(ApplyMaskToImage(QImage(), mask).isNull());
}
