// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pageview/ExcerptDrawing.h"

#include "pageview/CoverageBlend_p.h"

#include "pageview/ExcerptKeys_p.h"
#include "pageview/ExcerptRanges.h"
#include "pageview/PDFPageView.h"

#include <ink/VectorRenderer.h>
#include <model/QlHighlightStyle.h>
#include <model/QlStrokeRecord.h>
#include <platform/text/RichText.h>
#include <platform/text/Rtf.h>
#include <platform/text/TextAttributes.h>

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPolygonF>
#include <QTextDocument>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace excerptkeys;

QRectF ExcerptPageGeometry::toView(const QRectF &r) const
{
    return PDFPageView::cvtRectToViewSizeMediaRectAngle(r, size, mediaRect, angle);
}

QPointF ExcerptPageGeometry::toView(QPointF p) const
{
    return PDFPageView::cvtToViewSizeMediaRectAngle(p, size, mediaRect, angle);
}

double ExcerptPageGeometry::pageWidth() const
{
    const int a = PDFPageView::normalizedAngle(angle);
    return (a == 90 || a == 270) ? mediaRect.height() : mediaRect.width();
}

double ExcerptPageGeometry::lineUnit() const
{
    const double w = pageWidth();
    if (w <= 0)
        return 1;
    return (toView(mediaRect).width() / w) * (w / 600.0);
}

QColor blendColors(const QColor &a, const QColor &b, double p)
{
    QColor out;
    out.setRgbF(
        float(p * a.redF() + (1 - p) * b.redF()), float(p * a.greenF() + (1 - p) * b.greenF()),
        float(p * a.blueF() + (1 - p) * b.blueF()), float(p * a.alphaF() + (1 - p) * b.alphaF()));
    return out;
}

QPainterPath pathRoundRectRadius(const QRectF &rect, double radius)
{
    QPainterPath path;
    const double r = std::min({radius, rect.width() / 2, rect.height() / 2});
    if (r <= 0)
        path.addRect(rect);
    else
        path.addRoundedRect(rect, r, r);
    return path;
}

namespace {

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

QRectF entryRect(const QVariantMap &e)
{
    return e.value(rect).toRectF();
}

// What a painter may still change: its clip box in its own user coordinates.
QRectF clipBox(const QPainter &painter)
{
    if (painter.hasClipping())
        return painter.clipBoundingRect();
    const QPaintDevice *device = painter.device();
    if (!device)
        return QRectF(-1e9, -1e9, 2e9, 2e9);
    return painter.transform().inverted().mapRect(QRectF(0, 0, device->width(), device->height()));
}

QPainterPath outlinePath(const QVariantList &points, const ExcerptPageGeometry &g)
{
    QPainterPath path;
    for (int i = 0; i < points.size(); ++i) {
        const QPointF p = g.toView(points.at(i).toPointF());
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

bool isSeparatorChar(QChar c)
{
    return c.isSpace() || c.isPunct();
}

bool onlySeparators(const QString &text, TextRange r)
{
    for (int i = r.location; i < r.end(); ++i) {
        if (!isSeparatorChar(text.at(i)))
            return false;
    }
    return true;
}

QList<QRectF> lineRectsOnPage(const AttributedString &text, TextRange range, int pageNo)
{
    QList<QRectF> lines;
    std::optional<QRectF> line;
    std::optional<QRectF> previous;
    for (int i = range.location; i < range.end(); ++i) {
        const QVariantMap a = text.attributesAt(i);
        if (a.value(charPage).toInt() != pageNo)
            continue;
        QRectF r = a.value(charRect).toRectF();
        if (r.isEmpty() && previous)
            r = *previous;
        if (previous && cannotLinkRects(*previous, r)) {
            if (line)
                lines.append(*line);
            line.reset();
        }
        line = line ? line->united(r) : r;
        previous = r;
    }
    if (line)
        lines.append(*line);
    return lines;
}

} // namespace

namespace {

// How much of pixel i the interval [a, b] covers.
inline float spanCover(double a, double b, int i)
{
    return float(std::max(0.0, std::min(b, i + 1.0) - std::max(a, double(i))));
}

} // namespace

// Axis-aligned shapes blended straight into the pixels of the tile a painter draws into, with
// each pixel's exact area coverage, as the painter's antialiased fill gives: a tile draws
// hundreds of small rectangles, and the painter's path machinery per rectangle costs far more
// than the pixels. Only for a painter on a 32-bit premultiplied image, scaled and moved but not
// turned, source-over, opaque, antialiased, clipped (if at all) to a rectangle of whole device
// pixels; otherwise ok() is false and the painter draws.
class ExcerptDirectFill
{
public:
    explicit ExcerptDirectFill(QPainter *p)
    {
        if (!p || !p->isActive() || p->compositionMode() != QPainter::CompositionMode_SourceOver
            || p->opacity() != 1.0 || !p->testRenderHint(QPainter::Antialiasing))
            return;
        auto *image = dynamic_cast<QImage *>(p->device());
        if (!image || image->format() != QImage::Format_ARGB32_Premultiplied
            || image->devicePixelRatio() != 1.0 || !image->isDetached())
            return;
        m_t = p->deviceTransform();
        if (m_t.type() > QTransform::TxScale || m_t.m11() <= 0 || m_t.m22() <= 0)
            return;
        QRect clip = image->rect();
        if (p->hasClipping()) {
            const QPolygonF shape = p->clipPath().toFillPolygon(m_t);
            const QRectF box = shape.boundingRect();
            for (const QPointF &pt : shape)
                if ((pt.x() != box.left() && pt.x() != box.right())
                    || (pt.y() != box.top() && pt.y() != box.bottom()))
                    return;
            const QRect whole = box.toRect();
            if (shape.size() > 5 || std::abs(whole.x() - box.x()) > 1e-6
                || std::abs(whole.y() - box.y()) > 1e-6
                || std::abs(whole.width() - box.width()) > 1e-6
                || std::abs(whole.height() - box.height()) > 1e-6)
                return;
            clip &= whole;
        }
        m_clip = clip;
        m_sx = m_t.m11();
        m_sy = m_t.m22();
        m_dx = m_t.dx();
        m_dy = m_t.dy();
        m_bits = image->bits();
        m_stride = image->bytesPerLine();
        m_image = image;
    }
    bool ok() const { return m_image != nullptr; }
    coverageblend::Target target() const { return {m_bits, m_stride, m_clip}; }

    // The painter's transform of a rectangle, as QTransform::mapRect and then normalized
    // give it (the transform only scales and moves).
    QRectF map(const QRectF &r) const
    {
        return coverageblend::normalizedRect(QRectF(m_sx * r.x() + m_dx, m_sy * r.y() + m_dy,
                                                    m_sx * r.width(), m_sy * r.height()));
    }

    void rect(const QRectF &r, const QColor &color)
    {
        coverageblend::fillRect(target(), map(r), qPremultiply(color.rgba()));
    }

    // Dashes along one side of an outline (user coordinates), filled together: false
    // (nothing drawn) unless each is small and they can be (see coverageblend::fillDashes).
    bool dashes(const std::vector<QRectF> &pieces, bool horizontal, const QColor &color)
    {
        thread_local std::vector<QRectF> deviceStore;
        std::vector<QRectF> &device = deviceStore;
        device.clear();
        for (const QRectF &r : pieces) {
            if (!small(r))
                return false;
            device.push_back(map(r));
        }
        return coverageblend::fillDashes(target(), device, horizontal, qPremultiply(color.rgba()));
    }

    // Whether a rectangle is small enough on the device to be filled here: the painter's own
    // fill of a large area is vectorised and worth its set-up.
    bool small(const QRectF &r) const
    {
        const QRectF d = map(r);
        return d.width() * d.height() <= 2048;
    }

    // The area between two rectangles, the inner one inside the outer: only the pixels of the
    // bands along its sides are visited.
    void ring(const QRectF &outer, const QRectF &inner, const QColor &color)
    {
        const QRectF o = map(outer), n = map(inner);
        const quint32 pm = qPremultiply(color.rgba());
        const QRect box = coverageblend::intersected(coverageblend::alignedRect(o), m_clip);
        if (!pm || box.isEmpty())
            return;
        // Pixels wholly inside the inner rectangle are not touched.
        const int innerLeft = int(std::ceil(n.left())), innerRight = int(std::floor(n.right()));
        const int innerTop = int(std::ceil(n.top())), innerBottom = int(std::floor(n.bottom()));
        thread_local std::vector<float> outerStore, innerStore, rowStore;
        std::vector<float> &outerColumns = outerStore, &innerColumns = innerStore,
                           &cover = rowStore;
        const int w = box.width();
        outerColumns.resize(size_t(w));
        innerColumns.resize(size_t(w));
        cover.resize(size_t(w));
        coverageblend::spanCovers(o.left(), o.right(), box.left(), w, outerColumns.data());
        coverageblend::spanCovers(n.left(), n.right(), box.left(), w, innerColumns.data());
        const int skipFrom = std::max(innerLeft, box.left()) - box.left();
        const int skipTo = std::min(innerRight, box.right() + 1) - box.left();
        for (int y = box.top(); y <= box.bottom(); ++y) {
            const float oy = spanCover(o.top(), o.bottom(), y);
            const float ny = spanCover(n.top(), n.bottom(), y);
            const bool band = y < innerTop || y >= innerBottom;
            auto *px = reinterpret_cast<quint32 *>(m_bits + y * m_stride) + box.left();
            // Rows across the inner rectangle: only the pieces left and right of it.
            const bool skip = !band && skipTo > skipFrom && skipFrom < w;
            const int leftEnd = skip ? skipFrom : w;
            const int rightFrom = skip ? std::max(skipTo, leftEnd) : w;
            for (int i = 0; i < leftEnd; ++i)
                cover[size_t(i)] = oy * outerColumns[size_t(i)] - ny * innerColumns[size_t(i)];
            for (int i = rightFrom; i < w; ++i)
                cover[size_t(i)] = oy * outerColumns[size_t(i)] - ny * innerColumns[size_t(i)];
            // Rows with the same shares of both rectangles on the same side of the inner one's
            // rows share their coverage: they are blended together.
            int rows = 1;
            auto banded = [&](int row) { return row < innerTop || row >= innerBottom; };
            while (y + rows <= box.bottom() && banded(y + rows) == band
                   && spanCover(o.top(), o.bottom(), y + rows) == oy
                   && spanCover(n.top(), n.bottom(), y + rows) == ny)
                ++rows;
            auto *at = reinterpret_cast<uchar *>(px);
            coverageblend::blendBlock(at, m_stride, rows, cover.data(), leftEnd, pm);
            if (rightFrom < w)
                coverageblend::blendBlock(at + rightFrom * 4, m_stride, rows,
                                          cover.data() + rightFrom, w - rightFrom, pm);
            y += rows - 1;
        }
    }

    // The union of two rectangles and a triangle outside both (a dash turning a corner with
    // its bevel, or two dashes meeting), in user coordinates.
    void joined(const QRectF &a, const QRectF &b, const QPolygonF &triangle, const QColor &color)
    {
        const QRectF da = map(a), db = map(b);
        const QRectF both = da & db;
        const QPolygonF t = m_t.map(triangle);
        const QRectF tb = t.boundingRect();
        const quint32 pm = qPremultiply(color.rgba());
        const QRect box = coverageblend::intersected(
            coverageblend::alignedRect(da | db | (t.isEmpty() ? QRectF() : tb)), m_clip);
        if (!pm || box.isEmpty())
            return;
        // Each rectangle's share of a pixel is its column's share times its row's: the columns'
        // shares are found once.
        const int w = box.width();
        thread_local std::vector<float> columnStore, rowStore;
        std::vector<float> &columns = columnStore, &row = rowStore;
        columns.resize(size_t(3 * w));
        row.resize(size_t(w));
        const QRectF *rects[3] = {&da, &db, &both};
        for (int k = 0; k < 3; ++k) {
            if (rects[k]->isEmpty())
                std::fill_n(columns.data() + k * w, w, 0.0f);
            else
                coverageblend::spanCovers(rects[k]->left(), rects[k]->right(), box.left(), w,
                                          columns.data() + k * w);
        }
        for (int y = box.top(); y <= box.bottom(); ++y) {
            float rows[3];
            for (int k = 0; k < 3; ++k)
                rows[k] = rects[k]->isEmpty() ? 0.0f
                                              : spanCover(rects[k]->top(), rects[k]->bottom(), y);
            for (int i = 0; i < w; ++i) {
                // Empty rectangles count 0, as a share of nothing.
                const float ca = rects[0]->isEmpty() ? 0.0f : columns[size_t(i)] * rows[0];
                const float cb = rects[1]->isEmpty() ? 0.0f : columns[size_t(w + i)] * rows[1];
                const float cc = rects[2]->isEmpty() ? 0.0f : columns[size_t(2 * w + i)] * rows[2];
                float c = ca + cb - cc;
                const int x = box.left() + i;
                // A pixel the rectangles already cover whole stays whole.
                if (c < 1.0f && t.size() >= 3 && coverageblend::overlaps(tb, QRectF(x, y, 1, 1)))
                    c += coverageblend::samplesInside(t, x, y) / 16.0f;
                row[size_t(i)] = std::min(1.0f, c);
            }
            coverageblend::blendRow(reinterpret_cast<quint32 *>(m_bits + y * m_stride) + box.left(),
                                    row.data(), w, pm);
        }
    }

private:
    QImage *m_image = nullptr;
    uchar *m_bits = nullptr;
    qsizetype m_stride = 0;
    QTransform m_t;
    double m_sx = 1, m_sy = 1, m_dx = 0, m_dy = 0;
    QRect m_clip;
};

// The excerpt look's lines drawn as the areas a pen would cover, filled: stroking with a pen
// runs the dasher and the stroker for every line of every excerpt in every tile, most of a
// tile's time. The areas are the pen's (butt caps, its joins, dashes from phase 0), so only
// antialiasing may differ.

namespace {
// More dashes than this on one line are not worth drawing apart: the line is drawn solid.
constexpr double kMaxDashes = 20000;
} // namespace

// A horizontal line from x0 to x1 at y, `width` wide, with butt caps, dashed `on` and `off`
// from x0: each dash is a rectangle of its own, apart from the next.
namespace {

void fillBox(QPainter &p, ExcerptDirectFill *direct, const QRectF &r, const QColor &color)
{
    if (direct && direct->small(r))
        direct->rect(r, color);
    else
        p.fillRect(r, color);
}

void dashedHorizontal(QPainter &p, ExcerptDirectFill *direct, double x0, double x1, double y,
                      double width, double on, double off, const QColor &color,
                      const QRectF &clip)
{
    const double half = width / 2;
    if (!(x1 > x0) || !(width > 0) || y + half < clip.top() || y - half > clip.bottom())
        return;
    const double period = on + off;
    if (!(on > 0) || !(off >= 0) || (x1 - x0) / period > kMaxDashes) {
        fillBox(p, direct, QRectF(x0, y - half, x1 - x0, width), color);
        return;
    }
    // Dashes wholly left of the clip are skipped without drawing.
    double s = 0;
    if (clip.left() > x0 + on)
        s = std::floor((clip.left() - x0) / period) * period;
    for (; x0 + s < x1 && x0 + s <= clip.right(); s += period) {
        const double a = x0 + s, b = std::min(x1, a + on);
        fillBox(p, direct, QRectF(a, y - half, b - a, width), color);
    }
}

void rectOutline(QPainter &p, ExcerptDirectFill *direct, const QRectF &r, double width,
                 const QColor &color)
{
    const double half = width / 2;
    const QRectF outer = r.adjusted(-half, -half, half, half);
    const QRectF inner = r.adjusted(half, half, -half, -half);
    if (inner.width() <= 0 || inner.height() <= 0) {
        fillBox(p, direct, outer, color);
        return;
    }
    if (direct) {
        direct->ring(outer, inner, color);
        return;
    }
    QPainterPath ring;
    ring.setFillRule(Qt::OddEvenFill);
    ring.addRect(outer);
    ring.addRect(inner);
    p.fillPath(ring, color);
}

struct Dash
{
    QList<QRectF> pieces;     // one a side it runs along
    QList<QPolygonF> bevels;  // one a corner it turns
    QRectF reach;
};

// A rectangle's dashed outline in drawing order, found once for the rectangle: every tile it
// crosses draws from it.
struct DashedOutline
{
    bool solid = false; // too many dashes, or none: drawn as a solid outline
    // Dashes running along one side (corner < 0), or a dash turning a corner (in corners).
    struct Item
    {
        int side = 0;
        QRectF piece;
        int corner = -1;
    };
    std::vector<Item> items;
    std::vector<Dash> corners;
    // The last dash reaching the start, filled with the first.
    bool meet = false;
    Dash first, last;
};

DashedOutline planDashedRectOutline(const QRectF &r, double width, double on, double off)
{
    DashedOutline plan;
    const double half = width / 2;
    const double period = on + off;
    const double W = r.width(), H = r.height();
    const double perimeter = 2 * (W + H);
    if (!(on > 0) || !(off >= 0) || !(perimeter > 0) || perimeter / period > kMaxDashes) {
        plan.solid = true;
        return plan;
    }
    // The sides in drawing order: start, direction and length.
    const QPointF corner[4] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
    const QPointF dir[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    const double length[4] = {W, H, W, H};
    const double start[4] = {0, W, W + H, 2 * W + H};
    auto sideAt = [&](double s) {
        for (int i = 3; i > 0; --i)
            if (s >= start[i])
                return i;
        return 0;
    };
    auto pointAt = [&](double s) {
        const int i = sideAt(s);
        return corner[i] + dir[i] * std::min(s - start[i], length[i]);
    };
    // Outside is left of the way round (y grows downwards).
    auto outside = [&](int i) { return QPointF(dir[i].y(), -dir[i].x()) * half; };
    auto dashAt = [&](double s) {
        const double e = std::min(perimeter, s + on);
        const int first = sideAt(s);
        // A dash ending on a corner does not turn it.
        const int last = std::max(first, sideAt(std::nextafter(e, 0.0)));
        Dash dash;
        QPointF from = pointAt(s);
        for (int i = first; i <= last; ++i) {
            const QPointF to = i == last ? pointAt(e) : corner[(i + 1) % 4];
            dash.pieces << coverageblend::normalizedRect(QRectF(from + outside(i), to - outside(i)));
            dash.reach |= dash.pieces.last();
            if (i < last) {
                // The bevel across the outside of the corner.
                dash.bevels << QPolygonF({to, to + outside(i), to + outside(i + 1), to});
                dash.reach |= dash.bevels.last().boundingRect();
            }
            from = to;
        }
        return dash;
    };
    const int count = int(std::ceil(perimeter / period));
    // The last dash reaches the start when the outline ends inside it: it meets the first.
    const double lastStart = (count - 1) * period;
    plan.meet = count > 1 && lastStart + on >= perimeter;
    plan.items.reserve(size_t(std::max(0, count)));
    for (int n = plan.meet ? 1 : 0; n < (plan.meet ? count - 1 : count); ++n) {
        // Most dashes run along one side: a rectangle, made without the general form.
        const double s = n * period, e = std::min(perimeter, s + on);
        const int side = sideAt(s);
        if (side == sideAt(std::nextafter(e, 0.0))) {
            plan.items.push_back({side,
                                  coverageblend::normalizedRect(QRectF(
                                      pointAt(s) + outside(side), pointAt(e) - outside(side))),
                                  -1});
            continue;
        }
        plan.items.push_back({side, QRectF(), int(plan.corners.size())});
        plan.corners.push_back(dashAt(s));
    }
    if (plan.meet) {
        plan.first = dashAt(0);
        plan.last = dashAt(lastStart);
    }
    return plan;
}

void drawDashedRectOutline(QPainter &p, ExcerptDirectFill *direct, const DashedOutline &plan,
                           const QRectF &r, double width, const QColor &color, const QRectF &clip)
{
    const double half = width / 2;
    if (!coverageblend::overlaps(r.adjusted(-half, -half, half, half), clip) || !(width > 0))
        return;
    if (plan.solid) {
        rectOutline(p, direct, r, width, color);
        return;
    }
    // Parts of one dash, or dashes that meet, overlap: they are filled as one area, as the pen
    // fills its dashes, and never blended twice.
    QPainterPath joined;
    joined.setFillRule(Qt::WindingFill);
    auto join = [&](const Dash &dash) {
        for (const QRectF &piece : dash.pieces)
            joined.addRect(piece);
        for (const QPolygonF &bevel : dash.bevels)
            joined.addPolygon(bevel);
    };
    // The dashes of one side are gathered and filled together, in their turn.
    thread_local std::vector<QRectF> runStore;
    std::vector<QRectF> &run = runStore;
    run.clear();
    int runSide = -1;
    auto flush = [&] {
        if (run.empty())
            return;
        if (!direct || run.size() < 2 || !direct->dashes(run, runSide % 2 == 0, color))
            for (const QRectF &piece : run)
                fillBox(p, direct, piece, color);
        run.clear();
    };
    for (const DashedOutline::Item &item : plan.items) {
        if (item.corner < 0) {
            if (coverageblend::overlaps(item.piece, clip)) {
                if (item.side != runSide)
                    flush();
                runSide = item.side;
                run.push_back(item.piece);
            }
            continue;
        }
        flush();
        const Dash &dash = plan.corners[size_t(item.corner)];
        if (!coverageblend::overlaps(dash.reach, clip))
            continue;
        if (dash.pieces.size() == 1)
            fillBox(p, direct, dash.pieces.first(), color);
        else if (direct && dash.pieces.size() == 2)
            direct->joined(dash.pieces[0], dash.pieces[1], dash.bevels[0], color);
        else
            join(dash);
    }
    flush();
    if (plan.meet) {
        const Dash &first = plan.first, &last = plan.last;
        if (first.reach.intersects(clip) || last.reach.intersects(clip)) {
            if (direct && first.pieces.size() == 1 && last.pieces.size() == 1) {
                direct->joined(first.pieces[0], last.pieces[0], QPolygonF(), color);
            } else {
                join(first);
                join(last);
            }
        }
    }
    if (!joined.isEmpty() && joined.boundingRect().intersects(clip))
        p.fillPath(joined, color);
}

void dashedRectOutline(QPainter &p, ExcerptDirectFill *direct, const QRectF &r, double width,
                       double on, double off, const QColor &color, const QRectF &clip)
{
    const double half = width / 2;
    if (!coverageblend::overlaps(r.adjusted(-half, -half, half, half), clip) || !(width > 0))
        return;
    drawDashedRectOutline(p, direct, planDashedRectOutline(r, width, on, off), r, width, color,
                          clip);
}

} // namespace

void fillDashedHorizontal(QPainter &p, double x0, double x1, double y, double width, double on,
                          double off, const QColor &color, const QRectF &clip)
{
    ExcerptDirectFill direct(&p);
    dashedHorizontal(p, direct.ok() ? &direct : nullptr, x0, x1, y, width, on, off, color, clip);
}

void fillRectOutline(QPainter &p, const QRectF &r, double width, const QColor &color)
{
    ExcerptDirectFill direct(&p);
    rectOutline(p, direct.ok() ? &direct : nullptr, r, width, color);
}

void fillDashedRectOutline(QPainter &p, const QRectF &r, double width, double on, double off,
                           const QColor &color, const QRectF &clip)
{
    ExcerptDirectFill direct(&p);
    dashedRectOutline(p, direct.ok() ? &direct : nullptr, r, width, on, off, color, clip);
}

namespace {

void strokeHandlesInContext(QPainter &p, const QPainterPath &bar, const QColor &barColor, double k)
{
    // The handle's shadow: offset (k, 2k), black at a third.
    QPen shadowPen(QColor(0, 0, 0, 85), 1.5 * k);
    p.setPen(shadowPen);
    p.drawPath(bar.translated(k, 2 * k));
    p.setPen(QPen(barColor, 1.5 * k));
    p.drawPath(bar);
}

} // namespace

QList<ExcerptLine> excerptTextLines(const AttributedString &text, TextRange range)
{
    QList<ExcerptLine> lines;
    std::optional<QRectF> line, prev;
    int prevPage = 0;
    for (int i = range.location; i < range.end(); ++i) {
        const QVariantMap a = text.attributesAt(i);
        if (!a.contains(charRect) || !a.contains(charPage))
            continue;
        QRectF g = a.value(charRect).toRectF();
        const int page = a.value(charPage).toInt();
        if (g.isEmpty() && prev)
            g = *prev;
        if (prev && (page != prevPage || cannotLinkRects(*prev, g))) {
            lines.append({*line, prevPage});
            line.reset();
            prev.reset();
        }
        line = line ? line->united(g) : g;
        prev = g;
        prevPage = page;
    }
    if (line)
        lines.append({*line, prevPage});
    return lines;
}

std::optional<QRectF> rectOnExcerptImage(const QRectF &pageRect, const QVariantMap &piece,
                                         QSizeF imageSize, int angle)
{
    if (angle == 360)
        angle = 0;
    const QRectF r = PDFPageView::transPdfRectRotationFakeAngle(pageRect, angle);
    const QRectF q = PDFPageView::transPdfRectRotationFakeAngle(piece.value(rect).toRectF(), angle);
    const QRectF m = piece.value(imgRect).toRectF();
    const double W = imageSize.width(), H = imageSize.height();
    if (q.width() <= 0 || q.height() <= 0 || W <= 0 || H <= 0)
        return std::nullopt;
    // Pieces are stacked downwards: m.x is always 0.
    return QRectF((r.x() - q.x()) / q.width() * m.width() / W,
                  (m.y() + m.height() - m.height() * (r.y() - q.y()) / q.height() -
                   r.height() / q.height() * m.height()) /
                      H,
                  r.width() / q.width() * m.width() / W, r.height() / q.height() * m.height() / H);
}

QList<QRectF> excerptLineRects(const AttributedString &text, TextRange range, int pageNo)
{
    return lineRectsOnPage(text, range, pageNo);
}

namespace {

// Where a selection lies on the page, in page-view coordinates: everything of its drawing that
// depends only on the selection and the page's geometry, not on the tile or the tapped item.
// The excerpt layer finds it once per record for all its tiles.
struct SelListShapes
{
    struct Piece
    {
        qsizetype index = 0; // in the selection list
        QRectF rect;         // page coordinates
        QRectF view;
        QVariantList path;   // the piece's outline points, if it has one
    };
    struct TextLine
    {
        TextRange range;
        QRectF view;
        double unit = 1; // the line unit of the range's own scale (masks)
    };
    struct MaskBox
    {
        QVariantMap entry;
        QRectF view;
        double unit = 1;
        DashedOutline outline; // 1.5 units wide, 3 on and 1.5 off
    };
    qsizetype startIndex = -1, endIndex = -1;
    std::vector<Piece> pieces; // last first, so that the first piece ends on top
    std::vector<TextLine> words, masks;
    std::vector<MaskBox> maskBoxes;
};

SelListShapes selListShapes(const ExcerptPageGeometry &g, const SelListDrawing &d)
{
    SelListShapes out;
    const QVariantList &list = d.selList;
    const int firstPage = list.isEmpty() ? 0 : list.first().toMap().value(pageNo).toInt();
    const int lastPage = list.isEmpty() ? 0 : list.last().toMap().value(pageNo).toInt();
    std::optional<QRectF> firstOnPage;
    for (qsizetype i = int(list.size()) - 1; i >= 0; --i) {
        const QVariantMap e = list.at(i).toMap();
        if (e.value(pageNo).toInt() != g.pageNo)
            continue;
        if (out.endIndex < 0 && lastPage == g.pageNo)
            out.endIndex = i;
        if (firstPage == g.pageNo)
            out.startIndex = i;
        const QRectF R = entryRect(e);
        firstOnPage = R;
        out.pieces.push_back({i, R, g.toView(R), e.value(path).toList()});
    }
    if (d.startEndOnly || d.addShapeLayer)
        return out;

    const double W = g.pageWidth();
    const double k = g.lineUnit();
    if (d.hasAttributedText) {
        const AttributedString &text = d.attributedText;
        const QString &chars = text.string();
        const QList<TextRange> words =
            d.requireTextCoords ? resolveStringToRangeList(chars) : QList<TextRange>();
        const QList<TextRange> masks = rangeListFromVariant(d.maskRangeList);
        auto gather = [&](const QList<TextRange> &ranges, bool isMask,
                          std::vector<SelListShapes::TextLine> &lines) {
            for (const TextRange &r : ranges) {
                if (r.location < 0 || r.length < 0 || r.end() > text.length()
                    || onlySeparators(chars, r))
                    continue;
                for (const QRectF &line : excerptLineRects(text, r, g.pageNo)) {
                    const double inset = line.height() / 100;
                    const QRectF L = line.adjusted(inset, inset, -inset, -inset);
                    const QRectF V = g.toView(L);
                    double dd = k;
                    if (isMask) {
                        const double diagL = std::hypot(L.width(), L.height());
                        dd = diagL > 0 ? std::hypot(V.width(), V.height()) / diagL * (W / 600) : k;
                    }
                    lines.push_back({r, V, dd});
                }
            }
        };
        gather(words, false, out.words);
        gather(masks, true, out.masks);
    }
    for (const QVariant &v : d.maskRectList) {
        const QVariantMap m = v.toMap();
        if (m.value(pageNo).toInt() != g.pageNo)
            continue;
        QRectF Q = m.value(rect).toRectF();
        if (firstOnPage)
            Q = Q.intersected(*firstOnPage);
        if (Q.isEmpty())
            continue;
        const QRectF V = g.toView(Q);
        const double dd =
            std::hypot(V.width(), V.height()) / std::hypot(Q.width(), Q.height()) * (W / 600);
        out.maskBoxes.push_back({m, V, dd, planDashedRectOutline(V, 1.5 * dd, 3 * dd, 1.5 * dd)});
    }
    return out;
}

// The selection drawing; direct, when given, fills the rectangles into the painter's image;
// shapes, when given, are the selection's shapes on this page found before.
void drawSelListWith(QPainter *painter, const ExcerptPageGeometry &g, const SelListDrawing &d,
                     QList<PageShapeLayer> *shapeLayers, ExcerptDirectFill *direct,
                     const SelListShapes *shapes = nullptr)
{
    const bool shapeMode = d.addShapeLayer;
    if (shapeMode ? !shapeLayers : !painter)
        return;
    std::optional<SelListShapes> own;
    if (!shapes) {
        own = selListShapes(g, d);
        shapes = &*own;
    }
    const double k = g.lineUnit();
    // The painter's state is kept only once something changes it: most selections only fill,
    // with colours of their own.
    bool saved = false;
    auto keepState = [&] {
        if (!saved)
            painter->save();
        saved = true;
    };
    const QVariantList &list = d.selList;

    if (d.drawStartEnd) {
        const QColor bar(QColor::fromRgbF(0.2f, 0.2f, 1.0f, float(g.handleAlpha)));
        const QColor knob(
            QColor::fromRgbF(20 / 255.f, 111 / 255.f, 225 / 255.f, float(g.handleAlpha)));
        auto handle = [&](const QPainterPath &barPath, std::optional<QPointF> knobCentre) {
            if (shapeMode) {
                shapeLayers->append(
                    {QString(), barPath, Qt::transparent, bar, d.readOnly ? 3 * k : 1.5 * k});
                if (knobCentre) {
                    QPainterPath circle;
                    circle.addEllipse(*knobCentre, 4 * k, 4 * k);
                    shapeLayers->append({QString(), circle, knob, Qt::transparent, 0});
                }
                return;
            }
            keepState();
            painter->setBrush(Qt::NoBrush);
            strokeHandlesInContext(*painter, barPath, bar, k);
            if (knobCentre) {
                painter->setPen(Qt::NoPen);
                painter->setBrush(knob);
                painter->drawEllipse(*knobCentre, 4 * k, 4 * k);
            }
        };
        auto viewOf = [&](qsizetype index) {
            for (const SelListShapes::Piece &piece : shapes->pieces)
                if (piece.index == index)
                    return piece.view;
            return QRectF();
        };
        if (shapes->startIndex >= 0) {
            const QRectF V = viewOf(shapes->startIndex);
            QPainterPath path;
            const double barEnd = d.texSelMode ? V.y() + V.height() : V.y() + 20 * k;
            if (d.readOnly) {
                path.moveTo(V.x(), V.y());
                path.lineTo(V.x(), barEnd);
                path.moveTo(V.x(), V.y());
                path.lineTo(V.x() + 20 * k, V.y());
                handle(path, std::nullopt);
            } else {
                path.moveTo(V.x(), V.y() - 10 * k);
                path.lineTo(V.x(), barEnd);
                handle(path, QPointF(V.x(), V.y() - 10 * k));
            }
        }
        if (shapes->endIndex >= 0) {
            const QRectF V = viewOf(shapes->endIndex);
            const double R = V.x() + V.width(), B = V.y() + V.height();
            QPainterPath path;
            const double barEnd = d.texSelMode ? V.y() : B - 20 * k;
            if (d.readOnly) {
                path.moveTo(R, B);
                path.lineTo(R, barEnd);
                path.moveTo(R, B);
                path.lineTo(R - 20 * k, B);
                handle(path, std::nullopt);
            } else {
                path.moveTo(R, B + 10 * k);
                path.lineTo(R, barEnd);
                handle(path, QPointF(R, B + 10 * k));
            }
        }
    }
    if (d.startEndOnly) {
        if (saved)
            painter->restore();
        return;
    }

    const double lineWidth = d.type == 1 ? k : 2 * k;
    // The painter's state changes only where a piece has an outline of its own.
    bool penSet = false;
    for (const SelListShapes::Piece &piece : shapes->pieces) {
        const QRectF &R = piece.rect;
        const QVariantList &P = piece.path;
        const QRectF &V = piece.view;
        if (!d.commentsIcon.isNull() && piece.index == list.size() - 1 && painter) {
            const QRectF square = g.toView(QRectF(R.x() + R.width() + 1, R.y() - 5, 10, 10));
            painter->drawImage(square, d.commentsIcon);
        }
        if (shapeMode) {
            QPainterPath fillPath;
            if (P.isEmpty())
                fillPath.addRect(V);
            else
                fillPath = outlinePath(P, g);
            QPainterPath linePath;
            if (d.type != 0) {
                if (d.texSelMode) {
                    linePath.moveTo(V.x(), V.y() + V.height());
                    linePath.lineTo(V.x() + V.width(), V.y() + V.height());
                } else if (!P.isEmpty()) {
                    linePath = outlinePath(P, g);
                } else {
                    linePath.moveTo(V.x(), V.y() + V.height());
                    linePath.lineTo(V.x() + V.width(), V.y() + V.height());
                    linePath.lineTo(V.x() + V.width(), V.y());
                    linePath.lineTo(V.x(), V.y());
                    linePath.closeSubpath();
                }
            }
            if (d.fillColor.alpha() != 0)
                shapeLayers->append({QString(), fillPath, d.fillColor, Qt::transparent, 0});
            if (d.type != 0)
                shapeLayers->append({QString(), linePath, Qt::transparent, d.penColor, lineWidth});
            continue;
        }
        if (P.isEmpty())
            fillBox(*painter, direct, V, d.fillColor);
        else
            painter->fillPath(outlinePath(P, g), d.fillColor);
        if (d.type != 0 && d.penColor.alpha() != 0) {
            if (P.isEmpty() && d.texSelMode) {
                // The underline: a butt-capped line is its rectangle.
                fillBox(*painter, direct,
                        QRectF(V.x(), V.y() + V.height() - lineWidth / 2, V.width(), lineWidth),
                        d.penColor);
            } else if (P.isEmpty()) {
                rectOutline(*painter, direct, V, lineWidth, d.penColor);
            } else {
                QPainterPath linePath;
                if (d.texSelMode) {
                    linePath.moveTo(V.x(), V.y() + V.height());
                    linePath.lineTo(V.x() + V.width(), V.y() + V.height());
                } else {
                    linePath = outlinePath(P, g);
                }
                if (!penSet) {
                    keepState();
                    painter->setBrush(Qt::NoBrush);
                    painter->setPen(
                        QPen(d.penColor, lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
                }
                penSet = true;
                painter->drawPath(linePath);
            }
        }
    }
    if (shapeMode)
        return;

    const QRectF clip = clipBox(*painter);
    const QColor outline = d.type == 2 ? withAlpha(blendColors(d.maskColor, Qt::black, 0.7), 0.5)
                                       : withAlpha(blendColors(d.maskColor, Qt::black, 0.8), 0.2);
    if (!shapes->words.empty()) {
        keepState();
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(outline, k));
        for (const SelListShapes::TextLine &line : shapes->words) {
            const QRectF &V = line.view;
            if (V.adjusted(-2 * k, -2 * k, 2 * k, 2 * k).intersects(clip))
                painter->drawPath(pathRoundRectRadius(V, V.height() / 3));
        }
    }
    for (const SelListShapes::TextLine &line : shapes->masks) {
        const QRectF &V = line.view;
        if (!V.adjusted(-2 * k, -2 * k, 2 * k, 2 * k).intersects(clip))
            continue;
        const double dd = line.unit;
        if (d.emphasisAsClozeOnBook && QVariant::fromValue(line.range) != g.tapObject) {
            fillBox(*painter, direct, V, g.maskCoverColor);
            fillBox(*painter, direct, V, d.fillColor);
        }
        // The cloze underline: 2d wide, 6d on and 3d off.
        dashedHorizontal(*painter, direct, V.x(), V.x() + V.width(), V.y() + V.height() + 2 * dd,
                         2 * dd, 6 * dd, 3 * dd, g.maskStrokeColor, clip);
    }

    for (const SelListShapes::MaskBox &box : shapes->maskBoxes) {
        const QRectF &V = box.view;
        if (!V.intersects(clip))
            continue;
        const double dd = box.unit;
        // The outline: 1.5d wide, 3d on and 1.5d off.
        drawDashedRectOutline(*painter, direct, box.outline, V, 1.5 * dd, g.maskStrokeColor, clip);
        if (d.emphasisAsClozeOnBook && QVariant(box.entry) != g.tapObject) {
            fillBox(*painter, direct, V, g.maskCoverColor);
            fillBox(*painter, direct, V, d.fillColor);
        } else {
            fillBox(*painter, direct, V, withAlpha(d.maskColor, 0.5));
        }
    }
    if (saved)
        painter->restore();
}

} // namespace

void drawSelList(QPainter *painter, const ExcerptPageGeometry &g, const SelListDrawing &d,
                 QList<PageShapeLayer> *shapeLayers)
{
    if (d.addShapeLayer || !painter) {
        drawSelListWith(painter, g, d, shapeLayers, nullptr);
        return;
    }
    ExcerptDirectFill direct(painter);
    drawSelListWith(painter, g, d, shapeLayers, direct.ok() ? &direct : nullptr);
}

ExcerptLook noteLook(const QVariantMap &entry, const QVariantMap &info, bool grayTheme)
{
    const QColor P = entry.value(QStringLiteral("pencolor")).value<QColor>();
    const QString style = entry.value(QStringLiteral("style")).toString();
    const QVariantMap data = entry.value(QStringLiteral("userData")).toMap();
    const int t = QlHighlightStyle::highStyleFillTypeForStyle(style);
    double a =
        (grayTheme || info.value(QStringLiteral("emphasisAsClozeOnBook")).toBool()) ? 0.3 : 0.7;
    if (info.value(QStringLiteral("requireDisplayTextCoords")).toBool() &&
        data.contains(attributedText))
        a /= 2;
    ExcerptLook look;
    const bool textMode = data.value(texSelMode).toBool();
    const bool filled =
        excerptFilled(style, textMode, entry.value(QStringLiteral("highlights")).toBool());
    look.fillColor = filled ? withAlpha(P, a) : QColor(Qt::transparent);
    if (t == 1)
        look.penColor = Qt::transparent;
    else if (t == 0 || (t == -1 && textMode))
        look.penColor = blendColors(P, Qt::black, 0.7);
    else
        look.penColor = P;
    if (info.value(QStringLiteral("marksAsAnnotations")).toBool()) {
        if (textMode && filled)
            look.fillColor = Qt::transparent;
        else
            look.penColor = Qt::transparent;
    }
    look.maskColor = blendColors(P, Qt::black, 0.9);
    return look;
}

bool excerptFilled(const QString &style, bool textMode, bool hasHighlights)
{
    const int t = QlHighlightStyle::highStyleFillTypeForStyle(style);
    if (style == QLatin1String("quills-annotation1c") && hasHighlights)
        return false;
    return t == 1 || t == 0 || (t == -1 && textMode);
}

QImage commentIconTinted(const QColor &tint)
{
    // A speech bubble: a rounded box with a tail at its lower left.
    static const QImage shape = [] {
        QImage img(40, 40, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(3, 3, 34, 26), 6, 6);
        QPainterPath tail;
        tail.moveTo(9, 27);
        tail.lineTo(7, 37);
        tail.lineTo(19, 27);
        tail.closeSubpath();
        p.fillPath(bubble.united(tail), Qt::black);
        return img;
    }();
    // Every tile with a commented excerpt asks for the mark in the note's colour: tinted once
    // per colour, shared by all threads (a handful of colours are in use).
    static QMutex mutex;
    static QHash<quint64, QImage> tinted;
    const quint64 key = quint64(tint.rgba64());
    {
        QMutexLocker lock(&mutex);
        if (const auto it = tinted.constFind(key); it != tinted.cend())
            return *it;
    }
    QImage out = shape.copy();
    {
        QPainter p(&out);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(out.rect(), tint);
    }
    QMutexLocker lock(&mutex);
    if (tinted.size() >= 64)
        tinted.clear();
    tinted.insert(key, out);
    return out;
}

QTransform pageTransform(const QVariantMap &info)
{
    const QRectF M = info.value(QStringLiteral("mediaRect")).toRectF();
    const QRectF B = info.value(QStringLiteral("bounds")).toRectF();
    const int a = PDFPageView::normalizedAngle(info.value(QStringLiteral("angle")).toInt());
    QTransform t;
    if (M.width() <= 0 || M.height() <= 0)
        return t;
    t.translate(0, B.height());
    t.scale(1, -1);
    if (a != 0)
        t.translate(B.width() / 2, B.height() / 2);
    if (a == 90 || a == 270)
        t.scale(B.width() / M.height(), B.height() / M.width());
    else
        t.scale(B.width() / M.width(), B.height() / M.height());
    if (a != 0) {
        t.rotate(-a);
        t.translate(-M.width() / 2, -M.height() / 2);
    }
    t.translate(-M.x(), -M.y());
    return t;
}

SelListDrawing coverDrawing(const QVariantMap &data, const QVariantList &maskRects,
                            bool requireTextCoords, const QColor &fill)
{
    SelListDrawing d;
    d.selList = data.value(selLst).toList();
    d.hasAttributedText = data.contains(attributedText);
    d.attributedText = PDFPageView::attributedTextOf(data);
    d.maskRangeList = data.value(maskRangeList).toList();
    d.maskRectList = maskRects;
    d.requireTextCoords = requireTextCoords;
    d.fillColor = fill;
    d.texSelMode = data.value(texSelMode).toBool();
    return d;
}

namespace {

void drawStrokes(QPainter &painter, const QVariantList &strokes, const QVariantMap &info,
                 const ExcerptPageGeometry &g, bool gray)
{
    if (strokes.isEmpty())
        return;
    painter.save();
    painter.setTransform(pageTransform(info), true);
    const QRectF clip = clipBox(painter);
    const bool cloze = info.value(QStringLiteral("emphasisAsClozeOnBook")).toBool();
    const VectorRenderer renderer;
    for (const QVariant &v : strokes) {
        const QVariantMap s = v.toMap();
        const double w = QlStrokeRecord::drawingMaxWeight(s);
        const QRectF r = QlStrokeRecord::rect(s).adjusted(-w / 2, -w / 2, w / 2, w / 2);
        if (!r.intersects(clip))
            continue;
        QColor c = QlStrokeRecord::color(s);
        const double alpha = c.alphaF();
        if (gray) {
            QColor bright =
                QColor::fromHsvF(c.hsvHueF() < 0 ? 0 : c.hsvHueF(), c.hsvSaturationF(), 1.0);
            c = bright;
        }
        c.setAlphaF(float(cloze && QVariant(s) != g.tapObject ? 1.0 : alpha));
        renderer.renderWeightedCatmullRom(QlStrokeRecord::points(s), QlStrokeRecord::weights(s),
                                          &painter, c, true, true);
    }
    painter.restore();
}

void drawTextBoxes(QPainter &painter, const QVariantList &texts, const QVariantMap &info,
                   const PageTheme &theme)
{
    if (texts.isEmpty())
        return;
    painter.save();
    painter.setTransform(pageTransform(info), true);
    const QRectF clip = clipBox(painter);
    for (const QVariant &v : texts) {
        const QVariantMap box = v.toMap();
        if (!box.value(rect).toRectF().intersects(clip))
            continue;
        drawTextBox(painter, box, theme.textColor, theme.isGray(), true);
    }
    painter.restore();
}

void drawBlurCovers(QPainter &painter, const QVariantMap &info, const ExcerptPageGeometry &g,
                    const PageTheme &theme, const QImage &blurImage)
{
    const QRectF bounds(QPointF(0, 0), g.size);
    const QRectF area = clipBox(painter).intersected(bounds);
    if (area.isEmpty())
        return;
    const QTransform t = painter.transform();
    const double scale = std::clamp(std::sqrt(std::abs(t.determinant())), 1.0, 4.0);
    const QSize px(int(std::ceil(area.width() * scale)), int(std::ceil(area.height() * scale)));
    if (px.isEmpty())
        return;
    QImage cover(px, QImage::Format_ARGB32_Premultiplied);
    cover.fill(Qt::transparent);
    {
        QPainter mask(&cover);
        mask.scale(scale, scale);
        mask.translate(-area.topLeft());
        const bool coords = info.value(QStringLiteral("requireDisplayTextCoords")).toBool();
        for (const QVariant &v : info.value(QStringLiteral("notesInfo")).toList()) {
            const QVariantMap entry = v.toMap();
            drawSelList(&mask, g,
                        coverDrawing(entry.value(QStringLiteral("userData")).toMap(),
                                     entry.value(maskRects).toList(), coords, Qt::white));
        }
        // Keep the page's blurred pixels only where the notes' pieces are.
        mask.setCompositionMode(QPainter::CompositionMode_SourceIn);
        if (blurImage.isNull())
            mask.fillRect(area, theme.pageColor);
        else
            mask.drawImage(bounds, blurImage);
    }
    painter.drawImage(area, cover);
}

} // namespace

void drawTextLayer(QPainter &painter, const TextLayer &layer, int rot, bool recolour,
                   const QColor &textColor)
{
    if (rot == 360)
        rot = 0;
    const QRectF r = layer.bounds;
    QTextDocument doc;
    layOutInPagePoints(&doc);
    doc.setDocumentMargin(0);
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc.setDefaultTextOption(option);
    QColor plainColour = textColor;
    if (layer.attributed) {
        AttributedString s = *layer.attributed;
        if (recolour) {
            for (const AttributeRun &run : s.runs()) {
                const QVariant fg = run.attributes.value(TextAttribute::ForegroundColor);
                if (!fg.isValid())
                    continue;
                const QColor c = fg.value<QColor>().toRgb();
                if (c.red() == 0 && c.green() == 0 && c.blue() == 0)
                    s.addAttribute(TextAttribute::ForegroundColor, textColor, run.range);
            }
        }
        toTextDocument(s, &doc);
    } else {
        QFont font(layer.fontName);
        font.setPointSizeF(layer.fontSize > 0 ? layer.fontSize : 12);
        doc.setDefaultFont(font);
        doc.setPlainText(layer.string);
        plainColour = layer.foreground;
    }
    const bool turned = rot == 90 || rot == 270;
    const QSizeF area = turned ? QSizeF(r.height(), r.width()) : r.size();
    doc.setTextWidth(area.width());
    painter.save();
    // Text stands upright in the box: page coordinates point y up.
    painter.translate(r.center());
    painter.scale(1, -1);
    painter.rotate(-rot);
    painter.translate(-area.width() / 2, -area.height() / 2);
    painter.setClipRect(QRectF(QPointF(0, 0), area), Qt::IntersectClip);
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.palette.setColor(QPalette::Text, plainColour);
    doc.documentLayout()->draw(&painter, ctx);
    painter.restore();
}

void drawTextBox(QPainter &painter, const QVariantMap &box, const QColor &textColor, bool gray,
                 bool recolour)
{
    const QRectF r = box.value(rect).toRectF();
    auto text = Rtf::read(box.value(QStringLiteral("rtf")).toByteArray());
    if (text.ok()) {
        AttributedString s = text.value();
        if (gray) {
            for (const AttributeRun &run : s.runs()) {
                const QVariant fg = run.attributes.value(TextAttribute::ForegroundColor);
                if (!fg.isValid())
                    continue;
                const QColor c = fg.value<QColor>();
                s.addAttribute(
                    TextAttribute::ForegroundColor,
                    QColor::fromHsvF(std::max(0.f, c.hsvHueF()), c.hsvSaturationF(), 1.0),
                    run.range);
            }
        }
        TextLayer layer;
        layer.bounds = r;
        layer.attributed = std::move(s);
        drawTextLayer(painter, layer, box.value(rotation).toInt(), recolour && !gray, textColor);
    }
    if (box.value(QStringLiteral("border")).toBool()) {
        QPen pen(textColor, 1.5, Qt::CustomDashLine);
        pen.setDashPattern({2.0, 2.0}); // 3 on, 3 off for a 1.5 pen
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r);
    }
}

namespace {

// A note of a render-info record as the excerpt layer draws it: where its pieces lie on the
// page (null when none does) and its drawing.
struct PreparedNote
{
    QRectF reach;
    SelListDrawing drawing;
    SelListShapes shapes;
};

// The notes of one render-info record, prepared for one page geometry and look: every tile of
// the record's layers draws from them instead of reading each note's values again.
struct PreparedNotes
{
    // Held so that the list's storage, which names the notes, stays what it is: a list shared
    // with this copy cannot change in place, and its storage is not reused while held.
    QVariantList source;
    int pageNo = 0;
    QSizeF size;
    QRectF mediaRect;
    int angle = 0;
    bool gray = false;
    bool cloze = false;
    bool coords = false;
    std::vector<PreparedNote> items;

    bool matches(const QVariantList &notes, const ExcerptPageGeometry &g, bool gray_, bool cloze_,
                 bool coords_) const
    {
        return source.constData() == notes.constData() && source.size() == notes.size()
            && pageNo == g.pageNo && size == g.size && mediaRect == g.mediaRect
            && angle == g.angle && gray == gray_ && cloze == cloze_ && coords == coords_;
    }
};

std::shared_ptr<const PreparedNotes> prepareNotes(const QVariantList &notes, const QVariantMap &info,
                                                  const ExcerptPageGeometry &g, bool gray,
                                                  bool cloze, bool coords)
{
    auto out = std::make_shared<PreparedNotes>();
    out->source = notes;
    out->pageNo = g.pageNo;
    out->size = g.size;
    out->mediaRect = g.mediaRect;
    out->angle = g.angle;
    out->gray = gray;
    out->cloze = cloze;
    out->coords = coords;
    out->items.reserve(size_t(notes.size()));
    for (const QVariant &v : notes) {
        const QVariantMap entry = v.toMap();
        const QVariantMap data = entry.value(QStringLiteral("userData")).toMap();
        PreparedNote note;
        for (const QVariant &e : data.value(selLst).toList()) {
            const QVariantMap piece = e.toMap();
            if (piece.value(pageNo).toInt() == g.pageNo)
                note.reach |= g.toView(piece.value(rect).toRectF());
        }
        const ExcerptLook look = noteLook(entry, info, gray);
        const bool focus = data.value(isFocus).toBool();
        SelListDrawing &d = note.drawing;
        d = coverDrawing(data, entry.value(maskRects).toList(), coords, look.fillColor);
        d.penColor = look.penColor;
        d.maskColor = look.maskColor;
        d.type = focus ? 2 : 1;
        d.readOnly = focus && entry.value(QStringLiteral("readonly")).toBool();
        if (entry.value(QStringLiteral("hasComments")).toBool())
            d.commentsIcon = commentIconTinted(withAlpha(look.maskColor, 0.5));
        d.emphasisAsClozeOnBook = cloze;
        note.shapes = selListShapes(g, d);
        out->items.push_back(std::move(note));
    }
    return out;
}

// The records' notes prepared last, shared by the tile threads: a record's tiles (a page shows
// several, redrawn on every scroll and zoom) prepare its notes once.
std::shared_ptr<const PreparedNotes> preparedNotes(const QVariantMap &info,
                                                   const ExcerptPageGeometry &g, bool gray)
{
    const QVariantList notes = info.value(QStringLiteral("notesInfo")).toList();
    const bool cloze = info.value(QStringLiteral("emphasisAsClozeOnBook")).toBool();
    const bool coords = info.value(QStringLiteral("requireDisplayTextCoords")).toBool();
    if (notes.isEmpty())
        return prepareNotes(notes, info, g, gray, cloze, coords);
    static QMutex mutex;
    // Most recently used first; a few records are on screen at once.
    static std::vector<std::shared_ptr<const PreparedNotes>> kept;
    constexpr size_t kKept = 8;
    {
        QMutexLocker lock(&mutex);
        for (auto it = kept.begin(); it != kept.end(); ++it)
            if ((*it)->matches(notes, g, gray, cloze, coords)) {
                std::shared_ptr<const PreparedNotes> found = *it;
                kept.erase(it);
                kept.insert(kept.begin(), found);
                return found;
            }
    }
    std::shared_ptr<const PreparedNotes> made = prepareNotes(notes, info, g, gray, cloze, coords);
    std::shared_ptr<const PreparedNotes> gone;
    {
        QMutexLocker lock(&mutex);
        kept.insert(kept.begin(), made);
        if (kept.size() > kKept) {
            gone = std::move(kept.back());
            kept.pop_back();
        }
    }
    // The dropped record's values are let go outside the lock.
    gone.reset();
    return made;
}

} // namespace

void drawExcerptBlurCovers(QPainter &painter, const QVariantMap &info,
                           const ExcerptPageGeometry &g, const PageTheme &theme,
                           const QImage &blurImage)
{
    drawBlurCovers(painter, info, g, theme, blurImage);
}

void drawExcerptLayer(QPainter &painter, qint64 layerIndex, const QVariantMap &info,
                      const ExcerptPageGeometry &g, const PageTheme &theme, const QImage &blurImage)
{
    if (layerIndex != 0) {
        const QString key =
            layerIndex >= 2 ? QStringLiteral("strokesFloat") : QStringLiteral("strokes");
        drawStrokes(painter, info.value(key).toList(), info, g, theme.isGray());
        return;
    }
    const QColor hit = QColor::fromRgbF(1, 1, 0, 0.5f);
    for (const QVariant &v : info.value(QStringLiteral("searchRectInfo")).toList())
        painter.fillRect(v.toRectF(), hit);
    if (info.value(QStringLiteral("renderBlur")).toBool()
        && !info.value(QStringLiteral("blurBeneath")).toBool())
        drawBlurCovers(painter, info, g, theme, blurImage);
    // A note whose pieces on this page, with room for its lines, masks and comment mark, miss
    // the tile is not drawn into it.
    const QRectF clip = clipBox(painter);
    const double margin = 25 * g.lineUnit();
    const std::shared_ptr<const PreparedNotes> notes = preparedNotes(info, g, theme.isGray());
    // Set up once for every note of the tile.
    ExcerptDirectFill direct(&painter);
    for (const PreparedNote &note : notes->items) {
        if (!note.reach.isNull()
            && !note.reach.adjusted(-margin, -margin, margin, margin).intersects(clip))
            continue;
        drawSelListWith(&painter, g, note.drawing, nullptr, direct.ok() ? &direct : nullptr,
                        &note.shapes);
    }
    drawTextBoxes(painter, info.value(QStringLiteral("texts")).toList(), info, theme);
}
