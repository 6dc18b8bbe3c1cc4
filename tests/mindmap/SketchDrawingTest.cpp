// SPDX-License-Identifier: AGPL-3.0-or-later
// Handwriting drawn into a tile from the published snapshots: the map's sketch, node sketches
// at their nodes, opacities by selection and sketch mode, folded and hidden nodes left out.
#include "MapFixture.h"

#include <mindmap/SketchDrawing.h>

#include <QPainter>

using namespace mindmap;

namespace maptest {
namespace {

// Nine evenly spaced points with both ends included; dividing by 8.0 keeps the fraction from
// truncating to zero. The 12-unit nib makes a horizontal bar thick enough that a pixel read on its
// centre line has the full stroke alpha, clear of soft edges.
std::shared_ptr<const ink::InkDrawing> sketchBar(QPointF a, QPointF b)
{
    ink::InkStroke s;
    for (int i = 0; i <= 8; ++i) {
        ink::InkPoint p;
        p.location = a + (b - a) * (i / 8.0);
        p.size = {12, 12};
        s.points.append(p);
    }
    return std::make_shared<const ink::InkDrawing>(QVector<ink::InkStroke>{s});
}

class SketchDrawingTest : public MapFixture
{
protected:
    // Alpha at a map point of a 1000 × 1000 tile showing the map's (0, 0, 1000, 1000).
    int alphaAt(const QPointF &p, bool sketchMode, const QSet<QString> &selected,
                const std::shared_ptr<const ink::InkDrawing> &map = nullptr)
    {
        QImage image(1000, 1000, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        drawSketchInContext(&painter, map, sketchMode, {m_root->drawCell()}, selected,
                            QRectF(0, 0, 1000, 1000), false);
        painter.end();
        return qAlpha(image.pixel(p.toPoint()));
    }

    void SetUp() override
    {
        MapFixture::SetUp();
        m_root = box(100, 60, QStringLiteral("root"));
        m_root->setFrame(QRectF(20, 20, 100, 60));
        m_child = box(100, 60, QStringLiteral("child"));
        m_root->addChild(m_child);
        m_root->layoutChildren();
        m_root->publishPending();
        // The bar is in the node's own coordinates: y 30 is mid-height of the 60-high box, so the
        // frame's top left plus (50, 30) hits its middle.
        m_child->setDrawingObj(sketchBar({10, 30}, {90, 30}));
    }

    NodePtr m_root, m_child;
};

TEST_F(SketchDrawingTest, NodeSketchOpacityFollowsSelectionAndMode)
{
    const QPointF at = m_child->frame().topLeft() + QPointF(50, 30);
    ASSERT_TRUE(QRectF(0, 0, 1000, 1000).contains(at));
    EXPECT_EQ(alphaAt(at, false, {}), 255);
    EXPECT_NEAR(alphaAt(at, true, {}), 255 * 0.8, 2);

    // Changing a copy of the flags keeps the node's other flags as they were.
    NodeFlags hidden = m_child->flags();
    hidden.drawingHidden = true;
    m_child->setFlags(hidden);
    const struct
    {
        bool sketchMode;
        QSet<QString> selected;
        // On the 0 to 255 scale: 255 * 0.4 is 102. A hidden drawing shows only while its node is
        // the sole selection; adding the root to the selection brings it back to 0.
        double alpha;
    } cases[] = {
        {false, {}, 0},
        {false, {"child"}, 255 * 0.4},
        {true, {"child"}, 255 * 0.3},
        {false, {"child", "root"}, 0},
        {false, {"root"}, 0},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(alphaAt(at, c.sketchMode, c.selected), c.alpha, 2)
            << c.sketchMode << " " << c.selected.size();
}

TEST_F(SketchDrawingTest, FoldedOrHiddenNodesDrawNoSketchButTheMapSketchStays)
{
    const QPointF at = m_child->frame().topLeft() + QPointF(50, 30);
    // Without ink here at the start, the zeros expected below would prove nothing.
    ASSERT_EQ(alphaAt(at, false, {}), 255);
    const auto map = sketchBar({200, 300}, {300, 300});
    m_root->setExpandSwitch(false);
    m_root->publishPending();
    EXPECT_EQ(alphaAt(at, false, {}, map), 0);
    EXPECT_EQ(alphaAt({250, 300}, false, {}, map), 255);
    // Unfolded again first, so that the last zero comes from the root's hidden flag and not from
    // the fold.
    m_root->setExpandSwitch(true);
    NodeFlags f = m_root->flags();
    f.hidden = true;
    m_root->setFlags(f);
    m_root->publishPending();
    EXPECT_EQ(alphaAt(at, false, {}), 0);
}

} // namespace
} // namespace maptest
