// SPDX-License-Identifier: AGPL-3.0-or-later
// The question mask editor and its overlays: hit tests (grown rectangles, nonzero lassos,
// stacking), handle precedence, resizing past the opposite corner, moving, lassos closed by a
// tap, shapes that never moved, deleting, and the masks rendered with and without a blurred
// image.
#include "ink/InkOverlays.h"
#include "ink/MaskEditController.h"

#include <platform/ui/Button.h>
#include <widgets/SelectionPanGesture.h>

#include <ThreadRefusal.h>

#include <QPainter>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Phase = MaskEditController::Phase;

QVariantMap rectMask(const QRectF &r)
{
    return {{"selLst", QVariantList{QVariantMap{{"rect", r}}}}};
}

QVariantMap lassoMask(const QPolygonF &polygon)
{
    QVariantList path;
    for (QPointF p : polygon)
        path.append(p);
    return {{"selLst", QVariantList{QVariantMap{{"rect", polygon.boundingRect()}, {"path", path}}}}};
}

class MaskEditor : public testing::Test
{
protected:
    void SetUp() override
    {
        editor = std::make_unique<MaskEditController>();
        editor->view()->resize(400, 344);
        editor->view()->show();
        QImage image(200, 150, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        editor->setImage(image);
    }
    QPointF v(QPointF sel) const { return editor->viewPointFromSel(sel); }

    std::unique_ptr<MaskEditController> editor;
};

} // namespace

// With every new thread refused the editor still gets the blurred image its masks are drawn
// with, also for an image set before it is shown: a blur handed to a thread that never came
// never arrived, and one made at once, before the editor showed, was thrown away. This program
// runs the test again as a child whose threads are refused.
TEST(MaskEditorBlur, ArrivesWhenThreadsAreRefused)
{
    RUN_AS_THREAD_REFUSING_CHILD();
    MaskEditController editor;
    editor.view()->resize(400, 344);
    REFUSE_THREADS_OR_SKIP();
    QImage image(200, 150, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    editor.setImage(image);
    editor.view()->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !editor.blurImage().isNull(); }, 10000));
    EXPECT_EQ(editor.blurImage().size(), image.size());
}

TEST_F(MaskEditor, HitTestsGrowRectanglesAndFollowLassosAndStacking)
{
    const QVariantMap a = rectMask({50, 50, 20, 20});
    const QVariantMap b = lassoMask(QPolygonF{{100, 20}, {180, 20}, {140, 100}});
    const QVariantMap c = rectMask({60, 60, 40, 40}); // above a where they overlap
    editor->setMasks({a, b, c});
    struct Case
    {
        QPointF p;
        QVariantMap expected;
    };
    const Case cases[] = {
        {{40, 40}, a},          // exactly 10 outside the minimum edges: inside
        {{39.9, 55}, {}},       // just beyond
        {{45, 45}, a},          // inside a's margin, outside c's
        {{65, 65}, c},          // overlap: the later mask wins
        {{109.99, 109.99}, c},  // c's maximum edges grown by 10 are exclusive
        {{110, 110}, {}},
        {{140, 50}, b},         // inside the triangle
        {{150, 90}, {}},        // near the lasso but outside it: no margin
    };
    for (const Case &c : cases)
        EXPECT_EQ(editor->getFocusMask(c.p), c.expected) << c.p.x() << "," << c.p.y();

    // A self-crossing lasso: the region enclosed twice the same way round stays covered.
    const QVariantMap loop =
        lassoMask(QPolygonF{{10, 10}, {60, 10}, {60, 60}, {20, 60}, {20, 20}, {50, 20},
                            {50, 50}, {30, 50}, {30, 30}, {40, 30}, {40, 40}, {10, 40}});
    editor->setMasks({loop});
    EXPECT_EQ(editor->getFocusMask({35, 45}), loop);
}

TEST_F(MaskEditor, HandlesResizeAndFlip)
{
    const QVariantMap small = rectMask({50, 50, 4, 4});
    editor->setMasks({small});
    editor->tap({52, 52}, v({52, 52}));
    ASSERT_TRUE(editor->hasFocusMask());
    EXPECT_TRUE(editor->deleteMaskBtn()->isEnabled());
    // (52, 52) lies in both grown handles: the end handle takes it and moves the bottom right.
    const QPointF start(52, 52);
    ASSERT_TRUE(editor->onHandle(start));
    EXPECT_TRUE(editor->shouldBegin(editor->panG(), start));
    EXPECT_FALSE(editor->shouldBegin(editor->panRegionG(), start));
    editor->panPress(Phase::Began, start);
    editor->panPress(Phase::Changed, start + QPointF(10, 20));
    QRectF r = editor->masks().first().toMap().value("selLst").toList().first().toMap().value("rect").toRectF();
    EXPECT_EQ(r, QRectF(50, 50, 14, 24));
    // Dragging past the fixed corner flips the rectangle, never a negative size.
    editor->panPress(Phase::Changed, start + QPointF(-40, -40));
    r = editor->masks().first().toMap().value("selLst").toList().first().toMap().value("rect").toRectF();
    EXPECT_EQ(r, QRectF(14, 14, 36, 36));
    EXPECT_EQ(editor->focusMask(), editor->masks().first().toMap());

    // The start handle of a larger rectangle moves the top left corner.
    editor->setMasks({rectMask({40, 40, 60, 60})});
    editor->tap({70, 70}, v({70, 70}));
    editor->panPress(Phase::Began, {40, 30});
    editor->panPress(Phase::Changed, {45, 35});
    r = editor->masks().first().toMap().value("selLst").toList().first().toMap().value("rect").toRectF();
    EXPECT_EQ(r, QRectF(45, 45, 55, 55));
}

TEST_F(MaskEditor, MovingKeepsOrderAndLassoBounds)
{
    const QVariantMap first = rectMask({10, 10, 20, 20});
    const QVariantMap lasso = lassoMask(QPolygonF{{100, 20}, {180, 20}, {140, 100}});
    editor->setMasks({first, lasso});
    // A drag on a mask moves it and never draws.
    EXPECT_TRUE(editor->shouldBegin(editor->panRegionG(), {140, 50}));
    EXPECT_FALSE(editor->shouldBegin(editor->panHighlightG(), {140, 50}));
    EXPECT_TRUE(editor->shouldBegin(editor->panHighlightG(), {90, 140}));
    editor->panRegion(Phase::Began, {140, 50});
    editor->panRegion(Phase::Changed, {130, 60});
    ASSERT_EQ(editor->masks().size(), 2);
    EXPECT_EQ(editor->masks().first().toMap(), first);
    const QVariantMap moved = editor->masks().last().toMap().value("selLst").toList().first().toMap();
    QPolygonF polygon;
    for (const QVariant &p : moved.value("path").toList())
        polygon << p.toPointF();
    EXPECT_EQ(polygon.first(), QPointF(90, 30));
    EXPECT_EQ(moved.value("rect").toRectF(), polygon.boundingRect());
    EXPECT_EQ(editor->focusMask(), editor->masks().last().toMap());
}

TEST_F(MaskEditor, DrawingRectanglesAndLassos)
{
    // A rectangle drawn by dragging.
    editor->drawRect(Phase::Began, v({20, 20}));
    ASSERT_NE(editor->lassoView(), nullptr);
    editor->drawRect(Phase::Changed, v({60, 50}));
    editor->drawRect(Phase::Ended, v({60, 50}));
    EXPECT_EQ(editor->lassoView(), nullptr);
    ASSERT_EQ(editor->masks().size(), 1);
    const QVariantMap entry = editor->masks().first().toMap().value("selLst").toList().first().toMap();
    const QRectF r = entry.value("rect").toRectF();
    EXPECT_NEAR(r.x(), 20, 1e-6);
    EXPECT_NEAR(r.width(), 40, 1e-6);
    EXPECT_NEAR(r.height(), 30, 1e-6);
    EXPECT_FALSE(entry.contains("path"));

    // Gestures that end before any movement store nothing.
    editor->drawRect(Phase::Began, v({120, 120}));
    editor->drawRect(Phase::Ended, v({120, 120}));
    editor->lassoMask();
    editor->drawLasso(Phase::Began, v({120, 120}));
    editor->drawLasso(Phase::Ended, v({120, 120}));
    EXPECT_EQ(editor->masks().size(), 1);
    EXPECT_TRUE(editor->lassoMaskBtn()->isSelected());
    EXPECT_FALSE(editor->rectMaskBtn()->isSelected());

    // A polygon placed by taps: exactly 10 from the first vertex adds one; under 10 closes it,
    // but only with three vertices.
    editor->tap({100, 100}, v({100, 100}));
    ASSERT_NE(editor->lassoView(), nullptr);
    const QPointF first = v({100, 100});
    editor->tap({}, first + QPointF(5, 0)); // too few vertices: added
    EXPECT_EQ(editor->lassoView()->pointCount(), 2);
    editor->tap({}, v({150, 100}));
    editor->tap({}, first + QPointF(0, 10)); // exactly 10: added
    EXPECT_EQ(editor->lassoView()->pointCount(), 4);
    editor->tap({}, first + QPointF(3, 4)); // 5 away: closes
    EXPECT_EQ(editor->lassoView(), nullptr);
    ASSERT_EQ(editor->masks().size(), 2);
    const QVariantMap lasso = editor->masks().last().toMap().value("selLst").toList().first().toMap();
    EXPECT_EQ(lasso.value("path").toList().size(), 4);

    // Delete with nothing selected does nothing and is disabled.
    editor->rectMask();
    editor->tap({190, 10}, v({190, 10}));
    EXPECT_FALSE(editor->hasFocusMask());
    EXPECT_FALSE(editor->deleteMaskBtn()->isEnabled());
    editor->deleteFocusMask();
    EXPECT_EQ(editor->masks().size(), 2);
    editor->tap({30, 30}, v({30, 30}));
    editor->deleteFocusMask();
    EXPECT_EQ(editor->masks().size(), 1);
}

TEST(MaskRendering, BlurredOrPageColouredInsideOutlinedOutside)
{
    const QVariantList masks{QVariantMap{{"selLst", QVariantList{QVariantMap{{"rect", QRectF(20, 20, 40, 30)}}}}}};
    QImage blur(100, 80, QImage::Format_ARGB32_Premultiplied);
    blur.fill(Qt::red);
    struct Case
    {
        const char *name;
        QVariantList masks;
        QImage blur;
        bool filled;
    };
    const Case cases[] = {
        {"no masks", {}, blur, false},
        {"blurred image", masks, blur, true},
        {"page colour", masks, QImage(), true},
    };
    for (const Case &c : cases) {
        QImage out(100, 80, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        QPainter p(&out);
        MaskEditController::drawMasks(&p, c.masks, QSizeF(100, 80), c.blur, true);
        p.end();
        EXPECT_EQ(qAlpha(out.pixel(5, 5)), 0) << c.name;
        if (!c.filled) {
            EXPECT_EQ(qAlpha(out.pixel(40, 35)), 0) << c.name;
            continue;
        }
        EXPECT_EQ(qAlpha(out.pixel(40, 35)), 255) << c.name;
        if (!c.blur.isNull())
            EXPECT_EQ(out.pixelColor(40, 35), QColor(Qt::red)) << c.name;
        else
            EXPECT_NE(out.pixelColor(40, 35), QColor(Qt::red)) << c.name;
        // The outline is drawn over the edge, outside the clip too.
        int edge = 0;
        for (int y = 22; y < 48; ++y)
            edge += qAlpha(out.pixel(19, y));
        EXPECT_GT(edge, 0) << c.name;
    }

    // The saved question image: blurred inside the masks, untouched outside.
    QImage question(100, 80, QImage::Format_ARGB32_Premultiplied);
    question.fill(Qt::white);
    {
        QPainter p(&question);
        p.fillRect(0, 0, 100, 40, Qt::black);
    }
    const QImage saved = MaskEditController::renderQuestionImage(question, masks);
    EXPECT_EQ(saved.pixelColor(80, 10), QColor(Qt::black));
    EXPECT_EQ(saved.pixelColor(80, 70), QColor(Qt::white));
    const QColor blurred = saved.pixelColor(40, 38);
    EXPECT_GT(blurred.red(), 20); // black and white mixed at the blurred edge
    EXPECT_LT(blurred.red(), 235);
}

TEST(LassoOverlay, PathsAppearOnlyOnceDrawn)
{
    LassoView lasso(QRect(0, 0, 100, 100));
    lasso.beginScribble({10, 10});
    EXPECT_FALSE(lasso.hasPath());
    EXPECT_EQ(lasso.pointCount(), 1);
    lasso.appendScribble({50, 10});
    EXPECT_TRUE(lasso.hasPath());
    EXPECT_EQ(lasso.path().elementCount(), 2);
    lasso.startRect({20, 20});
    EXPECT_TRUE(lasso.isRect());
    lasso.endRect({20, 20}); // a closed rectangle of zero size
    EXPECT_EQ(lasso.path().boundingRect(), QRectF(20, 20, 0, 0));
    lasso.clearScribble();
    EXPECT_FALSE(lasso.hasPath());
    EXPECT_FALSE(lasso.startCircle().isEmpty());

    ScratchView scratch(QRect(0, 0, 100, 100));
    EXPECT_EQ(scratch.lineWidth(), 20);
    scratch.beginScratch({0, 0});
    scratch.appendScratch({30, 30});
    EXPECT_EQ(scratch.pointCount(), 2);
    EXPECT_EQ(scratch.path().elementCount(), 2);
}
