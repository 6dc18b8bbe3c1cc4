// SPDX-License-Identifier: AGPL-3.0-or-later
// Frames-and-masks layout: how a child's frame follows its parent's size.
#include <platform/ui/Autoresize.h>

#include <QWidget>

#include <gtest/gtest.h>

namespace {

using Autoresize::Flag;

struct ResizeCase
{
    const char *name;
    Autoresize::Mask mask;
    QRectF expected; // child (10, 20, 100, 50) in a parent going from 200 × 100 to 300 × 160
};

class AutoresizeFrames : public testing::TestWithParam<ResizeCase>
{
};

TEST_P(AutoresizeFrames, FlexiblePartsAbsorbTheChange)
{
    const ResizeCase &c = GetParam();
    const QRectF out = Autoresize::resizedFrame(QRectF(10, 20, 100, 50), QSizeF(200, 100),
                                                QSizeF(300, 160), c.mask);
    EXPECT_NEAR(out.x(), c.expected.x(), 1e-9);
    EXPECT_NEAR(out.y(), c.expected.y(), 1e-9);
    EXPECT_NEAR(out.width(), c.expected.width(), 1e-9);
    EXPECT_NEAR(out.height(), c.expected.height(), 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Masks, AutoresizeFrames,
    testing::Values(
        ResizeCase{"none", {}, QRectF(10, 20, 100, 50)},
        ResizeCase{"width", Flag::FlexibleWidth, QRectF(10, 20, 200, 50)},
        ResizeCase{"widthAndHeight", Flag::FlexibleWidth | Flag::FlexibleHeight,
                   QRectF(10, 20, 200, 110)},
        ResizeCase{"leftMargin", Flag::FlexibleLeftMargin, QRectF(110, 20, 100, 50)},
        ResizeCase{"topMargin", Flag::FlexibleTopMargin, QRectF(10, 80, 100, 50)},
        // Margins 10 and 90 share 100 points in proportion: 10 % and 90 %.
        ResizeCase{"bothMargins", Flag::FlexibleLeftMargin | Flag::FlexibleRightMargin,
                   QRectF(20, 20, 100, 50)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Autoresize, ChildFollowsItsParentOnResize)
{
    QWidget parent;
    parent.resize(200, 100);
    auto *child = new QWidget(&parent);
    child->setGeometry(10, 20, 100, 50);
    Autoresize::setMask(child, Flag::FlexibleWidth | Flag::FlexibleTopMargin);
    parent.show();
    parent.resize(300, 160);
    EXPECT_EQ(child->geometry(), QRect(10, 80, 200, 50));
}

// Qt reports a hidden parent's resize only when it shows: a frame set in between, once the
// parent has settled, is kept as set (it was moved by the parent's change a second time).
TEST(Autoresize, AFrameSetWhileTheParentIsHiddenIsKept)
{
    QWidget parent;
    parent.resize(650, 850);
    auto *child = new QWidget(&parent);
    child->setGeometry(0, 40, 650, 810);
    Autoresize::setMask(child, Flag::FlexibleWidth | Flag::FlexibleHeight);
    parent.resize(600, 761);
    Autoresize::settle(&parent);
    EXPECT_EQ(child->geometry(), QRect(0, 40, 600, 721));
    child->setGeometry(parent.rect());
    parent.show();
    EXPECT_EQ(child->geometry(), QRect(0, 0, 600, 761));
    // Settling a parent that reported everything, or one without masked children, changes nothing.
    Autoresize::settle(&parent);
    Autoresize::settle(child);
    EXPECT_EQ(child->geometry(), QRect(0, 0, 600, 761));
}

} // namespace
