// SPDX-License-Identifier: AGPL-3.0-or-later
// Card pictures: small compositions checked pixel by pixel with tolerance (background, mask
// multiplied over it, strokes on top), request keys that follow the inputs, and a late
// composition never replacing a newer one in its row.
#include "CardFixture.h"

#include <cards/CardPicture.h>
#include <model/QlStrokeRecord.h>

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
    const QImage background = solid({100, 50}, QColor(200, 200, 200));
    QImage mask = solid({100, 50}, Qt::white);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 50; ++x)
            mask.setPixelColor(x, y, QColor(255, 255, 0)); // a yellow highlight top left

    const QImage out = CardPicture::compose(r, nullptr, &background, &mask);
    ASSERT_EQ(out.size(), QSize(200, 100));
    // Plain background bottom right, yellow multiplied over grey top left.
    EXPECT_TRUE(near(out.pixel(190, 10), QColor(200, 200, 200)));
    EXPECT_TRUE(near(out.pixel(20, 10), QColor(200, 200, 0)));
    // The stroke at y = 40 (80 in pixels), drawn blue over the background.
    EXPECT_TRUE(near(out.pixel(100, 80), QColor(0, 0, 255), 40));
    EXPECT_TRUE(near(out.pixel(100, 60), QColor(200, 200, 200)));
    // Nothing to draw into: no picture.
    r.size = QSizeF(0, 50);
    EXPECT_TRUE(CardPicture::compose(r, nullptr, &background).isNull());
}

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
