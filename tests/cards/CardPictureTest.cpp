// SPDX-License-Identifier: AGPL-3.0-or-later
// Card pictures: small compositions checked pixel by pixel with tolerance (background, mask
// drawn over it, strokes on top), request keys that follow the inputs, and a late
// composition never replacing a newer one in its row.
#include "CardFixture.h"

#include <cards/CardPicture.h>
#include <db/NoteMediaImageLoader.h>
#include <db/QlModelTool.h>
#include <pageview/PageEditHosts.h>
#include <model/QlStrokeRecord.h>

#include <QBuffer>
#include <QScopeGuard>

#include <TestWait.h>

#include <functional>

using namespace cardtest;

namespace {

bool near(QRgb a, QColor b, int tolerance = 12)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance &&
           std::abs(qBlue(a) - b.blue()) <= tolerance;
}

QImage solid(QSize size, QColor color)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

} // namespace

TEST(CardPicture, ComposesBackgroundMaskAndStrokes)
{
    CardPicture::Request r;
    r.size = QSizeF(100, 50);
    r.pixelWidth = 200;
    r.strokes = {QlStrokeRecord::make({QPointF(10, 40), QPointF(90, 40)}, {4, 4},
                                      QlStrokeRecord::colorString(QColor(0, 0, 255)))};
    // The mask picture is drawn in a flashcard test with the notebook's mask option on.
    r.maskMode = 2;
    r.options.maskHighlighting = true;
    const QImage background = solid({100, 50}, QColor(200, 200, 200));
    QImage mask = solid({100, 50}, Qt::transparent);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 50; ++x)
            mask.setPixelColor(x, y, QColor(255, 255, 0)); // a yellow cover top left

    const QImage out = CardPicture::compose(r, nullptr, &background, &mask);
    ASSERT_EQ(out.size(), QSize(200, 100));
    // Plain background where the mask is clear, the mask's own yellow where it covers (not
    // darkened by the grey under it).
    EXPECT_TRUE(near(out.pixel(190, 10), QColor(200, 200, 200)));
    EXPECT_TRUE(near(out.pixel(20, 10), QColor(255, 255, 0)));
    // The stroke at y = 40 (80 in pixels), drawn blue over the background.
    EXPECT_TRUE(near(out.pixel(100, 80), QColor(0, 0, 255), 40));
    EXPECT_TRUE(near(out.pixel(100, 60), QColor(200, 200, 200)));
    // Without the option, or outside a test, the mask picture stays off.
    r.options.maskHighlighting = false;
    EXPECT_TRUE(near(CardPicture::compose(r, nullptr, &background, &mask).pixel(20, 10), QColor(200, 200, 200)));
    // A picture that does not decode gives nothing, not bare ink.
    const QImage empty;
    EXPECT_TRUE(CardPicture::compose(r, nullptr, &empty).isNull());
    // Nothing to draw into: no picture.
    r.size = QSizeF(0, 50);
    EXPECT_TRUE(CardPicture::compose(r, nullptr, &background).isNull());
}

namespace {

// One layer at a time over a grey picture 200 x 100 pixels (100 x 50 points).
struct LayerCase
{
    const char *name;
    std::function<void(CardPicture::Request &)> setUp;
    QPoint pixel;
    QColor expected;
    int tolerance;
};

CardPicture::Colors testColors()
{
    CardPicture::Colors c;
    c.maskStroke = QColor(0, 0, 255);
    c.maskFill = QColor(0, 0, 255, 0);
    c.maskFillForCloze = QColor(0, 0, 255, 255);
    c.maskFillForTest = QColor(255, 0, 0, 255);
    c.shadow = QColor(0, 0, 0);
    c.titleLink[0] = QColor(0, 128, 0);
    c.titleLink[2] = QColor(128, 0, 0);
    return c;
}

QVariantMap halfRedStroke()
{
    return QlStrokeRecord::make({QPointF(10, 20), QPointF(90, 20)}, {6, 6},
                                QlStrokeRecord::colorString(QColor(255, 0, 0, 64)));
}

class ComposedLayers : public testing::TestWithParam<LayerCase>
{
};

} // namespace

TEST_P(ComposedLayers, DrawEachLayerAsAsked)
{
    const LayerCase &c = GetParam();
    CardPicture::Request r;
    r.size = QSizeF(100, 50);
    r.pixelWidth = 200;
    r.colors = testColors();
    c.setUp(r);
    const QImage background = solid({100, 50}, QColor(128, 128, 128));
    const QImage out = CardPicture::compose(r, nullptr, &background);
    ASSERT_FALSE(out.isNull());
    const QColor got = out.pixelColor(c.pixel);
    EXPECT_TRUE(near(out.pixel(c.pixel), c.expected, c.tolerance))
        << c.name << ": got " << got.red() << "," << got.green() << "," << got.blue();
}

INSTANTIATE_TEST_SUITE_P(
    CardPicture, ComposedLayers,
    testing::Values(
        // Alpha 0.25 over a picture is drawn at its square root (0.5): 128 + 0.5 × 127 red.
        LayerCase{"translucentInkStronger", [](CardPicture::Request &r) { r.strokes = {halfRedStroke()}; },
                  {100, 40}, QColor(191, 64, 64), 12},
        // Its soft shadow falls below right of it, darker than the picture.
        LayerCase{"translucentInkShadow", [](CardPicture::Request &r) { r.strokes = {halfRedStroke()}; },
                  {100, 50}, QColor(108, 108, 108), 14},
        // In a test with the card option the same stroke is opaque.
        LayerCase{"testInkOpaque",
                  [](CardPicture::Request &r) {
                      r.strokes = {halfRedStroke()};
                      r.maskMode = 2;
                      r.options.maskHighlightingCard = true;
                  },
                  {100, 40}, QColor(255, 0, 0), 12},
        // A hot word dodges its colour into the picture (brightening it towards the colour) and
        // is underlined (width 3).
        LayerCase{"hotWordDodged",
                  [](CardPicture::Request &r) {
                      r.hotWordRanges = {QVariantMap{{"colorIndex", 2},
                                                     {"rectList", QVariantList{QRectF(0.5, 0.5, 0.4, 0.3)}}}};
                  },
                  {140, 60}, QColor(192, 128, 128), 12},
        LayerCase{"hotWordUnderline",
                  [](CardPicture::Request &r) {
                      r.hotWordRanges = {QVariantMap{{"colorIndex", 9},
                                                     {"rectList", QVariantList{QRectF(0.5, 0.5, 0.4, 0.3)}}}};
                  },
                  {150, 80}, QColor(0, 128, 0), 16},
        // A test mask is filled with the test colour when the notebook asks for it...
        LayerCase{"testMaskFilled",
                  [](CardPicture::Request &r) {
                      r.maskRects = {QVariantMap{{"rect", QRectF(0.1, 0.1, 0.3, 0.4)}}};
                      r.maskMode = 2;
                      r.options.maskEmphasisRect = true;
                  },
                  {40, 25}, QColor(255, 0, 0), 12},
        // ...and with the plain mask fill otherwise.
        LayerCase{"testMaskPlain",
                  [](CardPicture::Request &r) {
                      r.maskRects = {QVariantMap{{"rect", QRectF(0.1, 0.1, 0.3, 0.4)}}};
                      r.maskMode = 2;
                  },
                  {40, 25}, QColor(128, 128, 128), 12},
        // A peeked mask (its number counted over the whole list) is drawn as a plain mask.
        LayerCase{"peekedMaskUncovered",
                  [](CardPicture::Request &r) {
                      r.maskRects = {QVariantMap{{"rect", QRectF(0.0, 0.0, 0.1, 0.1)}},
                                     QVariantMap{{"rect", QRectF(0.1, 0.1, 0.3, 0.4)}}};
                      r.maskMode = 1;
                      r.peepIndexList = {1};
                  },
                  {40, 25}, QColor(128, 128, 128), 12},
        LayerCase{"clozeMaskCovered",
                  [](CardPicture::Request &r) {
                      r.maskRects = {QVariantMap{{"rect", QRectF(0.0, 0.0, 0.1, 0.1)}},
                                     QVariantMap{{"rect", QRectF(0.1, 0.1, 0.3, 0.4)}}};
                      r.maskMode = 1;
                  },
                  {40, 25}, QColor(0, 0, 255), 12},
        // A text mask underlines its rectangle (dashed) instead of outlining it.
        LayerCase{"textMaskUnderlined",
                  [](CardPicture::Request &r) {
                      r.maskRects = {QVariantMap{{"rect", QRectF(0.1, 0.1, 0.3, 0.4)}, {"isText", true}}};
                  },
                  {21, 50}, QColor(0, 0, 255), 40}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CardPicture, RequestKeysFollowEveryInput)
{
    CardPicture::Request a;
    a.paintHash = QString(32, 'a');
    a.size = QSizeF(10, 10);
    a.pixelWidth = 100;
    CardPicture::Request b = a;
    EXPECT_EQ(a.key(), b.key());
    EXPECT_EQ(a.key().size(), 32);
    b.maskMode = 2;
    EXPECT_NE(a.key(), b.key());
    b = a;
    b.strokes = {QVariantMap{{"points", QVariantList{QPointF(1, 1)}}}};
    EXPECT_NE(a.key(), b.key());
    b = a;
    b.pixelWidth = 101;
    EXPECT_NE(a.key(), b.key());
    // Peeking a mask, an option, masks and hot words each make a picture of their own.
    b = a;
    b.peepIndexList = {0};
    EXPECT_NE(a.key(), b.key());
    b = a;
    b.options.maskEmphasisRect = true;
    EXPECT_NE(a.key(), b.key());
    b = a;
    b.maskRects = {QVariantMap{{"rect", QRectF(0, 0, 0.5, 0.5)}}};
    EXPECT_NE(a.key(), b.key());
    b = a;
    b.hotWordRanges = {QVariantMap{{"colorIndex", 1}}};
    EXPECT_NE(a.key(), b.key());
    b = a;
    b.drawingHash = QString(32, 'd');
    EXPECT_NE(a.key(), b.key());
}

class CardPictureRows : public CardFixture
{
};

TEST_F(CardPictureRows, AnOlderCompositionNeverReplacesANewerOne)
{
    QlBookNote *n = note("N", {{"highlight_pic", QVariantMap{{"paint", QString(32, 'b')}, {"size", QSizeF(40, 20)}}}});
    show({n});
    auto *cell = qobject_cast<NoteCardCell *>(card->widgetForRow({0, 1}));
    ASSERT_NE(cell, nullptr);
    const quint64 older = cell->requestTag;
    // The row is configured again (a newer request) before the older answer comes.
    card->reloadRows({{0, 1}});
    cell = qobject_cast<NoteCardCell *>(card->widgetForRow({0, 1}));
    ASSERT_NE(cell, nullptr);
    const quint64 newer = cell->requestTag;
    ASSERT_GT(newer, older);
    const QImage fresh = solid({4, 2}, Qt::green);
    EXPECT_TRUE(cell->installPicture(newer, fresh));
    EXPECT_FALSE(cell->installPicture(older, solid({4, 2}, Qt::red)));
    EXPECT_EQ(cell->image.pixelColor(0, 0), QColor(Qt::green));
}

namespace {

// Pictures decoded straight from the store's media, as the installed loader does at its core.
class StoreLoader final : public NoteMediaImageLoader
{
public:
    QImage loadImageFromMediaEx(QlModelToolApi *tool, const QString &hash, bool, double, double) override
    {
        return tool ? QImage::fromData(tool->getMediaFromHash(hash)) : QImage();
    }
};

} // namespace

// A row whose picture has no bytes here asks the cloud sync for them (once the composition
// comes back), naming its note; a picture that is here asks nothing.
TEST_F(CardPictureRows, APictureWithoutBytesIsAskedOfTheCloudSync)
{
    NoteMediaImageLoader::install(std::make_unique<StoreLoader>());
    QStringList asked;
    PageEditHosts::shared().checkMedia = [&asked](const QString &noteid, const QString &hash) {
        asked << noteid + QLatin1Char('/') + hash;
    };
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    solid({8, 4}, Qt::blue).save(&buffer, "PNG");
    const QString here = QString(32, 'a');
    const QString missing = QString(32, 'c');
    QlModelTool::globalInstance()->setMediaForHash(png, here);
    save();
    QlBookNote *kept = note("K", {{"highlight_pic", QVariantMap{{"paint", here}, {"size", QSizeF(40, 20)}}}});
    QlBookNote *lost = note("L", {{"highlight_pic", QVariantMap{{"paint", missing}, {"size", QSizeF(40, 20)}}}});
    show({kept, lost});
    EXPECT_TRUE(testwait::waitUntil([&] { return !asked.isEmpty(); }, 5000));
    // The picture that is here has come in by then too.
    EXPECT_TRUE(testwait::waitUntil([&] {
        auto *cell = qobject_cast<NoteCardCell *>(card->widgetForRow({0, 1}));
        return cell && !cell->image.isNull();
    }, 5000));
    PageEditHosts::shared().checkMedia = nullptr;
    NoteMediaImageLoader::install(nullptr);
    EXPECT_EQ(asked, QStringList{QStringLiteral("L/") + missing});
}

// A test card's mask picture the note names but the store lacks is asked of cloud sync too,
// the picture under it drawn without it; pictures handed in ask for nothing.
TEST_F(CardPictureRows, AMissingMaskIsNamedForCloudSync)
{
    CardPicture::Request r;
    r.size = QSizeF(10, 10);
    r.pixelWidth = 10;
    r.maskMode = 2;
    r.options.maskHighlighting = true;
    r.maskHash = QString(32, 'f');
    const QImage background = solid({10, 10}, Qt::gray);
    QStringList names;
    const QImage out = CardPicture::compose(r, QlModelTool::globalInstance().get(), &background, nullptr, &names);
    ASSERT_FALSE(out.isNull());
    EXPECT_TRUE(near(out.pixel(5, 5), QColor(Qt::gray)));
    EXPECT_EQ(names, QStringList{r.maskHash});

    const QImage mask = solid({10, 10}, Qt::transparent);
    names.clear();
    EXPECT_FALSE(CardPicture::compose(r, nullptr, &background, &mask, &names).isNull());
    EXPECT_TRUE(names.isEmpty());
}

// The ink drawing over a card's picture is drawn on it, through the installed loader (the mind
// map's, which draws it as on the map); in a test whose card hides what ink covers it is asked
// for as a test's; one whose bytes are not here is asked of the cloud sync.
TEST(CardPicture, TheInkDrawingOverThePictureIsDrawnOnIt)
{
    struct InkLoader final : NoteMediaImageLoader
    {
        QImage loadImageFromMediaEx(QlModelToolApi *, const QString &, bool, double, double) override
        {
            return {};
        }
        QImage loadInkDrawing(QlModelToolApi *, const QString &hash, const QSizeF &size, int pixels,
                              bool cloze, bool *missing) override
        {
            asked << QStringLiteral("%1 %2x%3 %4 %5")
                         .arg(hash)
                         .arg(size.width())
                         .arg(size.height())
                         .arg(pixels)
                         .arg(cloze);
            if (hash == QLatin1String("gone")) {
                *missing = true;
                return {};
            }
            QImage ink(QSize(pixels, pixels / 2), QImage::Format_ARGB32_Premultiplied);
            ink.fill(Qt::transparent);
            for (int x = 0; x < ink.width(); ++x)
                ink.setPixelColor(x, ink.height() / 2, Qt::black); // one line across the middle
            return ink;
        }
        QStringList asked;
    };
    auto owned = std::make_unique<InkLoader>();
    InkLoader *loader = owned.get();
    NoteMediaImageLoader::install(std::move(owned));
    auto restore = qScopeGuard([] { NoteMediaImageLoader::install(nullptr); });

    CardPicture::Request r;
    r.size = QSizeF(100, 50);
    r.pixelWidth = 200;
    r.drawingHash = QStringLiteral("ink");
    const QImage background = solid({100, 50}, QColor(200, 200, 200));
    QStringList missing;
    QImage out = CardPicture::compose(r, nullptr, &background, nullptr, &missing);
    ASSERT_EQ(out.size(), QSize(200, 100));
    EXPECT_TRUE(near(out.pixel(100, 50), Qt::black));
    EXPECT_TRUE(near(out.pixel(100, 20), QColor(200, 200, 200)));
    r.maskMode = 2;
    r.options.maskHighlightingCard = true;
    CardPicture::compose(r, nullptr, &background, nullptr, &missing);
    EXPECT_EQ(loader->asked, (QStringList{"ink 100x50 200 0", "ink 100x50 200 1"}));
    EXPECT_TRUE(missing.isEmpty());
    r.drawingHash = QStringLiteral("gone");
    out = CardPicture::compose(r, nullptr, &background, nullptr, &missing);
    EXPECT_TRUE(near(out.pixel(100, 50), QColor(200, 200, 200)));
    EXPECT_EQ(missing, QStringList{"gone"});
}
