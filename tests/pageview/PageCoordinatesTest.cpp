// SPDX-License-Identifier: AGPL-3.0-or-later
// Page and view coordinates: the corner tables per angle, round trips, rectangles that stay
// rectangles, the reference page, engine pages (rotated, offset media box, handle 0) and the
// instance forms of a page view that was taken down.
#include "PageViewFakes.h"

#include <pageview/PDFPageView.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using PV = PDFPageView;
const QRectF kLetter(0, 0, 612, 792);

void expectNear(QPointF a, QPointF b, const char *what)
{
    EXPECT_NEAR(a.x(), b.x(), 1e-9) << what;
    EXPECT_NEAR(a.y(), b.y(), 1e-9) << what;
}

void expectNear(QRectF a, QRectF b, double tol = 1e-9)
{
    EXPECT_NEAR(a.x(), b.x(), tol);
    EXPECT_NEAR(a.y(), b.y(), tol);
    EXPECT_NEAR(a.width(), b.width(), tol);
    EXPECT_NEAR(a.height(), b.height(), tol);
}

} // namespace

TEST(PageCoordinates, CornersPerAngle)
{
    struct Case
    {
        int angle;
        QSizeF size;
        QPointF ll, lr, ul, ur; // page corners: lower left, lower right, upper left, upper right
    };
    const QSizeF upright(306, 396), across(396, 306);
    const Case cases[] = {
        {0, upright, {0, 396}, {306, 396}, {0, 0}, {306, 0}},
        {360, upright, {0, 396}, {306, 396}, {0, 0}, {306, 0}},
        {180, upright, {306, 0}, {0, 0}, {306, 396}, {0, 396}},
        {90, across, {0, 0}, {0, 306}, {396, 0}, {396, 306}},
        {270, across, {396, 306}, {396, 0}, {0, 306}, {0, 0}},
        {45, across, {396, 306}, {396, 0}, {0, 306}, {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.angle);
        const std::pair<QPointF, QPointF> corners[] = {
            {{0, 0}, c.ll}, {{612, 0}, c.lr}, {{0, 792}, c.ul}, {{612, 792}, c.ur}};
        for (const auto &[page, view] : corners) {
            expectNear(PV::cvtToViewSizeMediaRectAngle(page, c.size, kLetter, c.angle), view,
                       "page to view");
            expectNear(PV::viewToCvtSizeMediaRectAngle(view, c.size, kLetter, c.angle), page,
                       "view to page");
        }
    }
}

TEST(PageCoordinates, RoundTripsAndRectangles)
{
    const QRectF media[] = {kLetter, QRectF(100, 50, 300, 400), QRectF(-20, 700, 55.5, 13)};
    const QSizeF sizes[] = {QSizeF(306, 396), QSizeF(1000, 333), QSizeF(7, 9000)};
    const QPointF points[] = {{0, 0}, {123.25, 456.5}, {-40, 1000}, {612, 1}};
    for (int angle : {0, 90, 180, 270, 360, 45})
        for (const QRectF &m : media)
            for (const QSizeF &s : sizes)
                for (const QPointF &p : points) {
                    const QPointF v = PV::cvtToViewSizeMediaRectAngle(p, s, m, angle);
                    const QPointF back = PV::viewToCvtSizeMediaRectAngle(v, s, m, angle);
                    EXPECT_NEAR(back.x(), p.x(), 1e-6) << angle;
                    EXPECT_NEAR(back.y(), p.y(), 1e-6) << angle;
                    const QRectF r(p, QSizeF(30, 12));
                    const QRectF vr = PV::cvtRectToViewSizeMediaRectAngle(r, s, m, angle);
                    EXPECT_GE(vr.width(), 0);
                    EXPECT_GE(vr.height(), 0);
                    expectNear(PV::viewRectToCvtSizeMediaRectAngle(vr, s, m, angle), r, 1e-6);
                }

    // At 180 the rectangle's origin is its converted lower-right corner.
    const QRectF r(100, 200, 50, 20);
    const QSizeF s(306, 396);
    const QRectF v = PV::cvtRectToViewSizeMediaRectAngle(r, s, kLetter, 180);
    expectNear(v.topLeft(), PV::cvtToViewSizeMediaRectAngle(QPointF(150, 200), s, kLetter, 180),
               "origin");
    EXPECT_GT(v.width(), 0);
    EXPECT_GT(v.height(), 0);

    // Degenerate sizes leave points alone in the direction that would divide by them.
    const QPointF p(10, 20);
    EXPECT_EQ(PV::cvtToViewSizeMediaRectAngle(p, s, QRectF(0, 0, 0, 792), 0), p);
    EXPECT_EQ(PV::viewToCvtSizeMediaRectAngle(p, QSizeF(306, 0), kLetter, 0), p);
}

TEST(PageCoordinates, ReferencePage)
{
    EXPECT_EQ(PV::getFakePDFScreenSizeOfAngle(0), QSizeF(612, 792));
    EXPECT_EQ(PV::getFakePDFScreenSizeOfAngle(360), QSizeF(612, 792));
    EXPECT_EQ(PV::getFakePDFScreenSizeOfAngle(180), QSizeF(612, 792));
    EXPECT_EQ(PV::getFakePDFScreenSizeOfAngle(90), QSizeF(792, 612));
    EXPECT_EQ(PV::getFakePDFScreenSizeOfAngle(45), QSizeF(792, 612));

    // With and without "from screen" the answers differ exactly by the flip in the rotated size.
    for (int angle : {0, 90, 180, 270}) {
        const QSizeF S = PV::getFakePDFScreenSizeOfAngle(angle);
        const QRectF r(40, 60, 100, 30);
        const QRectF flipped(r.x(), S.height() - r.height() - r.y(), r.width(), r.height());
        expectNear(PV::untransPdfRectRotationFakeAngleFromScreen(r, angle, false),
                   PV::untransPdfRectRotationFakeAngleFromScreen(flipped, angle, true));
        // trans and untrans are inverse.
        expectNear(PV::untransPdfRectRotationFakeAngleFromScreen(
                       PV::transPdfRectRotationFakeAngle(r, angle), angle, false),
                   r, 1e-9);
    }
    // A zero view leaves view points alone.
    EXPECT_EQ(PV::viewToFakeCvtSizeAngle(QPointF(3, 4), QSizeF(0, 10), 0), QPointF(3, 4));
}

TEST(PageCoordinates, EnginePages)
{
    QTemporaryDir dir;
    pvtest::EngineView view(pvtest::writeThreePages(dir.path()));
    const long h = view.handle();
    ASSERT_NE(h, 0);

    // Handle 0: page-number forms answer their argument.
    EXPECT_EQ(PV::cvtToViewPageNoSizePdf(QPointF(5, 6), 1, QSizeF(10, 10), 0), QPointF(5, 6));
    EXPECT_EQ(PV::viewToCvtPageNoSizePdf(QPointF(5, 6), 1, QSizeF(10, 10), 0), QPointF(5, 6));

    // The rotated page: its rotated size swaps width and height, and its whole media box in
    // rotated page coordinates is (0, 0, M.h, M.w).
    EXPECT_EQ(PV::getPDFScreenSizePdf(2, h), QSizeF(792, 612));
    expectNear(PV::transPdfRectRotationPageNoPdf(kLetter, 2, h), QRectF(0, 0, 792, 612));
    EXPECT_EQ(PV::getPDFScreenSizePdf(1, h), QSizeF(612, 792));

    // Offset media box: its corners land on the view's corners; points and rectangles go there
    // and back through the rotated coordinates.
    const QSizeF s(150, 200);
    expectNear(PV::cvtToViewPageNoSizePdf(QPointF(100, 50), 3, s, h), QPointF(0, 200), "ll");
    expectNear(PV::cvtToViewPageNoSizePdf(QPointF(400, 450), 3, s, h), QPointF(150, 0), "ur");
    for (int page : {1, 2, 3}) {
        const QRectF r(120, 300, 40, 20);
        expectNear(PV::untransPdfRectRotationPageNoPdf(PV::transPdfRectRotationPageNoPdf(r, page, h),
                                                       page, h),
                   r, 1e-9);
        const QPointF p(130, 310);
        expectNear(PV::untransPdfPointRotationPageNoPdf(
                       PV::transPdfPointRotationPageNoPdf(p, page, h), page, h),
                   p, "point");
    }
}

TEST(PageCoordinates, InstanceFormsAfterTakeDown)
{
    QTemporaryDir dir;
    pvtest::EngineView view(pvtest::writeThreePages(dir.path()));
    // Export-render mode builds no render operation, which keeps this test to geometry.
    pvtest::FakeReader reader;
    reader.handle = view.handle();
    reader.sync = true;
    PDFPageView page(2, 1, view.handle(), QSizeF(396, 306), kLetter, &reader, false);
    EXPECT_EQ(page.rotation(), 90);
    expectNear(page.cvtToView(QPointF(612, 0)), QPointF(0, 306), "rotated");
    expectNear(page.viewToCvt(QPointF(396, 0)), QPointF(0, 792), "back");

    page.removeFromSuperview();
    EXPECT_EQ(page.pdfViewHandle(), 0);
    EXPECT_EQ(page.cvtToView(QPointF(612, 0)), QPointF(612, 0));
    EXPECT_EQ(page.viewToCvt(QPointF(1, 2)), QPointF(1, 2));
    expectNear(page.cvtRectToView(QRectF(0, 0, 612, 792)), QRectF(0, 0, 396, 306));
}
