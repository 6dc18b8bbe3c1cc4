// SPDX-License-Identifier: AGPL-3.0-or-later
// Conversions between page coordinates (PDF points, origin lower left, before the page's display
// rotation) and view coordinates (origin top left) under crop and rotation.
#include "pageview/PDFPageView.h"

#include <engine/fitz/PdfApi.h>

#include <cmath>

namespace {

// Page rectangle for the "Fake" conversions, which take only an angle and read no document.
const QRectF kFakePage(0, 0, 612, 792);

// The component of a converted corner; one that is not a number yields to the other.
double minOf(double a, double b)
{
    // With not-a-number operands a comparison is false, so std::min alone would return whichever
    // argument came first. These tests make the result independent of the order.
    if (std::isnan(a))
        return b;
    if (std::isnan(b))
        return a;
    return std::min(a, b);
}

// Converts two opposite corners and rebuilds the rectangle from them. That is enough because the
// conversions turn only by quarter turns, so opposite corners stay opposite. Flips and turns can
// swap which corner is smaller, hence the minimum for the origin and the absolute difference for
// the size.
template<typename Convert>
QRectF convertRect(const QRectF &r, Convert convert)
{
    const QPointF c1 = convert(QPointF(r.x(), r.y()));
    const QPointF c2 = convert(QPointF(r.x() + r.width(), r.y() + r.height()));
    return QRectF(minOf(c1.x(), c2.x()), minOf(c1.y(), c2.y()), std::fabs(c2.x() - c1.x()),
                  std::fabs(c2.y() - c1.y()));
}

// Reads the media rectangle and the rotation from the document. A zero handle returns false with
// both outputs untouched, and the point conversions then hand their input back unchanged.
bool pageGeometry(int pageNo, long pdf, QRectF *m, int *angle)
{
    if (!pdf)
        return false;
    double x = 0, y = 0, w = 0, h = 0;
    PDF_GetPageMediaRect(pdf, pageNo, &x, &y, &w, &h);
    *m = QRectF(x, y, w, h);
    *angle = PDF_GetPageRotation(pdf, pageNo);
    return true;
}

// Size as displayed: a quarter turn swaps the sides, so 612 x 792 at 90 becomes 792 x 612.
QSizeF rotatedSize(const QRectF &m, int angle)
{
    const int a = PDFPageView::normalizedAngle(angle);
    return (a == 0 || a == 180) ? m.size() : QSizeF(m.height(), m.width());
}

// Mirrors a rectangle vertically within height s. It is its own inverse: in height 792, y 100 with
// height 50 goes to 792 - 50 - 100 = 642, and a second pass gives 100 again.
QRectF flipIn(const QRectF &r, const QSizeF &s)
{
    return QRectF(r.x(), s.height() - r.height() - r.y(), r.width(), r.height());
}

} // namespace

int PDFPageView::normalizedAngle(int angle)
{
    switch (angle) {
    case 0:
    case 360:
        return 0;
    case 90:
    case 180:
        return angle;
    // Whatever is not matched above, 270 and -90 included, becomes 270, so the switches below can
    // let their default case stand for 270.
    default:
        return 270;
    }
}

// Takes the point as fractions u, v of the media rectangle, then places them in a view whose size
// is already the rotated one. With a 612 x 792 page at half scale, (153, 198) gives u = v = 0.25:
// at angle 0 in a 306 x 396 view that is (76.5, 297), at 90 in a 396 x 306 view (99, 76.5).
QPointF PDFPageView::cvtToViewSizeMediaRectAngle(QPointF p, QSizeF size, QRectF m, int angle)
{
    // An empty media rectangle would divide by zero below, so the point passes through.
    if (m.width() == 0 || m.height() == 0)
        return p;
    const double u = (p.x() - m.x()) / m.width();
    const double v = (p.y() - m.y()) / m.height();
    const double W = size.width(), H = size.height();
    switch (normalizedAngle(angle)) {
    case 0:
        return QPointF(u * W, H - v * H);
    case 180:
        return QPointF(W - u * W, v * H);
    case 90:
        return QPointF(v * W, u * H);
    default:
        return QPointF(W - v * W, H - u * H);
    }
}

// Exact inverse of cvtToViewSizeMediaRectAngle for the same size, rectangle and angle; a change to
// a case there needs the matching change here. At 90 in a 396 x 306 view, (99, 76.5) gives x =
// 76.5 / 306 * 612 = 153 and y = 99 / 396 * 792 = 198.
QPointF PDFPageView::viewToCvtSizeMediaRectAngle(QPointF p, QSizeF size, QRectF m, int angle)
{
    const double W = size.width(), H = size.height();
    if (W == 0 || H == 0)
        return p;
    const double x = p.x(), y = p.y();
    switch (normalizedAngle(angle)) {
    case 0:
        return QPointF(m.x() + x / W * m.width(), m.y() + (H - y) / H * m.height());
    case 180:
        return QPointF(m.x() + m.width() - x / W * m.width(),
                       m.y() + m.height() - (H - y) / H * m.height());
    case 90:
        return QPointF(m.x() + y / H * m.width(), m.y() + x / W * m.height());
    default:
        return QPointF(m.x() + m.width() - y / H * m.width(), m.y() + m.height() - x / W * m.height());
    }
}

QRectF PDFPageView::cvtRectToViewSizeMediaRectAngle(QRectF r, QSizeF size, QRectF m, int angle)
{
    return convertRect(r, [&](QPointF p) { return cvtToViewSizeMediaRectAngle(p, size, m, angle); });
}

QRectF PDFPageView::viewRectToCvtSizeMediaRectAngle(QRectF r, QSizeF size, QRectF m, int angle)
{
    return convertRect(r, [&](QPointF p) { return viewToCvtSizeMediaRectAngle(p, size, m, angle); });
}

QPointF PDFPageView::cvtToViewPageNoSizePdf(QPointF p, int pageNo, QSizeF size, long pdf)
{
    QRectF m;
    int a = 0;
    return pageGeometry(pageNo, pdf, &m, &a) ? cvtToViewSizeMediaRectAngle(p, size, m, a) : p;
}

QPointF PDFPageView::viewToCvtPageNoSizePdf(QPointF p, int pageNo, QSizeF size, long pdf)
{
    QRectF m;
    int a = 0;
    return pageGeometry(pageNo, pdf, &m, &a) ? viewToCvtSizeMediaRectAngle(p, size, m, a) : p;
}

QRectF PDFPageView::cvtRectToViewPageNoSizePdf(QRectF r, int pageNo, QSizeF size, long pdf)
{
    // The geometry is looked up again for each of the two corners.
    return convertRect(r, [&](QPointF p) { return cvtToViewPageNoSizePdf(p, pageNo, size, pdf); });
}

QRectF PDFPageView::viewRectToCvtPageNoSizePdf(QRectF r, int pageNo, QSizeF size, long pdf)
{
    return convertRect(r, [&](QPointF p) { return viewToCvtPageNoSizePdf(p, pageNo, size, pdf); });
}

QPointF PDFPageView::cvtToFakeViewSizeAngle(QPointF p, QSizeF size, int angle)
{
    return cvtToViewSizeMediaRectAngle(p, size, kFakePage, angle);
}

QPointF PDFPageView::viewToFakeCvtSizeAngle(QPointF p, QSizeF size, int angle)
{
    return viewToCvtSizeMediaRectAngle(p, size, kFakePage, angle);
}

QRectF PDFPageView::cvtRectToFakeViewSizeAngle(QRectF r, QSizeF size, int angle)
{
    return cvtRectToViewSizeMediaRectAngle(r, size, kFakePage, angle);
}

QRectF PDFPageView::viewRectToFakeCvtSizeAngle(QRectF r, QSizeF size, int angle)
{
    return viewRectToCvtSizeMediaRectAngle(r, size, kFakePage, angle);
}

QSizeF PDFPageView::getPDFScreenSizePdf(long long pageNo, long pdf)
{
    QRectF m;
    int a = 0;
    // Without a document the result is a default QSizeF, which is invalid (-1 x -1), not 0 x 0.
    if (!pageGeometry(int(pageNo), pdf, &m, &a))
        return QSizeF();
    return rotatedSize(m, a);
}

QSizeF PDFPageView::getFakePDFScreenSizeOfAngle(int angle)
{
    return rotatedSize(kFakePage, angle);
}

// Turns a rectangle from unrotated page space into the page as displayed, still with y up. Using
// the displayed size as the view size keeps the scale at 1, and the final flip undoes the view's
// downward y.
QRectF PDFPageView::transPdfRectRotationPageNoPdf(QRectF r, int pageNo, long pdf)
{
    const QSizeF s = getPDFScreenSizePdf(pageNo, pdf);
    return flipIn(cvtRectToViewPageNoSizePdf(r, pageNo, s, pdf), s);
}

QPointF PDFPageView::transPdfPointRotationPageNoPdf(QPointF p, int pageNo, long pdf)
{
    const QSizeF s = getPDFScreenSizePdf(pageNo, pdf);
    const QPointF q = cvtToViewPageNoSizePdf(p, pageNo, s, pdf);
    return QPointF(q.x(), s.height() - q.y());
}

QRectF PDFPageView::untransPdfRectRotationPageNoPdf(QRectF r, int pageNo, long pdf)
{
    const QSizeF s = getPDFScreenSizePdf(pageNo, pdf);
    // The steps of transPdfRectRotationPageNoPdf in reverse: the flip has to come first, since the
    // conversion back expects y down.
    return viewRectToCvtPageNoSizePdf(flipIn(r, s), pageNo, s, pdf);
}

QPointF PDFPageView::untransPdfPointRotationPageNoPdf(QPointF q, int pageNo, long pdf)
{
    const QSizeF s = getPDFScreenSizePdf(pageNo, pdf);
    return viewToCvtPageNoSizePdf(QPointF(q.x(), s.height() - q.y()), pageNo, s, pdf);
}

QRectF PDFPageView::transPdfRectRotationFakeAngle(QRectF r, int angle)
{
    const QSizeF s = getFakePDFScreenSizeOfAngle(angle);
    // At angle 90 the displayed size is 792 x 612: the page point (100, 200) lands at (200, 100)
    // with y down, and the flip puts it at y = 612 - 100 = 512.
    return flipIn(cvtRectToFakeViewSizeAngle(r, s, angle), s);
}

QRectF PDFPageView::untransPdfRectRotationFakeAngleFromScreen(QRectF r, int angle, bool fromScreen)
{
    const QSizeF s = getFakePDFScreenSizeOfAngle(angle);
    // A rectangle from the screen already has y down and must not be flipped again.
    return viewRectToFakeCvtSizeAngle(fromScreen ? r : flipIn(r, s), s, angle);
}

bool PDFPageView::fillViewBounds()
{
    // The bounds are taken on first use and kept: this function does not refresh them while they
    // are non-null. It returns false when the view still has no size, and the callers then return
    // their input.
    if (m_viewBounds.isNull())
        m_viewBounds = bounds();
    return !m_viewBounds.isNull();
}

QPointF PDFPageView::cvtToView(QPointF p)
{
    if (!m_pdfViewHandle || !fillViewBounds())
        return p;
    // Uses the page rectangle and rotation held in the view, so no document lookup is made per
    // point.
    return cvtToViewSizeMediaRectAngle(p, m_viewBounds.size(), m_cvtPageRect, m_rotation);
}

QPointF PDFPageView::viewToCvt(QPointF p)
{
    if (!m_pdfViewHandle || !fillViewBounds())
        return p;
    return viewToCvtSizeMediaRectAngle(p, m_viewBounds.size(), m_cvtPageRect, m_rotation);
}

QRectF PDFPageView::cvtRectToView(QRectF r)
{
    if (!fillViewBounds())
        return r;
    return cvtRectToViewSizeMediaRectAngle(r, m_viewBounds.size(), m_cvtPageRect, m_rotation);
}

QRectF PDFPageView::viewRectToCvt(QRectF r)
{
    if (!fillViewBounds())
        return r;
    return viewRectToCvtSizeMediaRectAngle(r, m_viewBounds.size(), m_cvtPageRect, m_rotation);
}
