// SPDX-License-Identifier: AGPL-3.0-or-later
// State buttons: per-state values with fallback, fitting size and inset placement.
#include <platform/ui/Button.h>

#include <gtest/gtest.h>

namespace {

QImage square(int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    return image;
}

TEST(Button, StatesFallBackToNormal)
{
    Button b;
    b.setImage(square(10), Button::State::Normal);
    b.setSelected(true);
    EXPECT_EQ(b.currentState(), Button::State::Selected);
    EXPECT_FALSE(b.imageRect().isEmpty()); // the normal image shows for the selected state
    b.setEnabled(false);
    EXPECT_EQ(b.currentState(), Button::State::Disabled);
}

TEST(Button, FittingSizeHoldsImageTitleAndContentInsets)
{
    Button b;
    b.setImage(square(20));
    const QSizeF plain = b.fittingSize();
    EXPECT_EQ(plain, QSizeF(20, 20));
    b.setContentEdgeInsets(QMarginsF(9, 0, 0, 4));
    EXPECT_EQ(b.fittingSize(), QSizeF(29, 24));
    b.setTitle(QStringLiteral("Copy"));
    EXPECT_GT(b.fittingSize().width(), 29);
}

TEST(Button, EdgeInsetsShiftByHalfTheirDifference)
{
    Button b;
    b.resize(100, 40);
    b.setImage(square(20));
    const QRectF centred = b.imageRect();
    EXPECT_EQ(centred, QRectF(40, 10, 20, 20));
    b.setImageEdgeInsets(QMarginsF(-6, 0, 0, 0));
    EXPECT_EQ(b.imageRect(), centred.translated(-3, 0));
    b.setImageEdgeInsets(QMarginsF(10, -8, -10, 8)); // the stacked layout: right and up
    EXPECT_EQ(b.imageRect(), centred.translated(10, -8));
}

} // namespace
