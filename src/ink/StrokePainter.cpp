// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ink/StrokePainter.h"

#include "ink/VectorRenderer.h"
#include "model/QlStrokeRecord.h"

#include <QHash>
#include <QPainter>

#include <cmath>
#include <numbers>

namespace ink {

namespace {

// Draws a pen stroke as filled shapes. Input points become control points of a smooth curve with
// joints, the curve is sampled as finely as the zoom calls for, and the samples are turned into
// quads and discs that are filled together. The count of predicted samples travels along from the
// sampling to the outline, so the guessed tail of a stroke stays apart from its firm body and can
// fade.
double length(QPointF v)
{
    return std::hypot(v.x(), v.y());
}

QPointF normalised(QPointF v)
{
    const double len = length(v);
    return len > 0 ? v / len : QPointF(0, 0);
}

// A disc of 6 to 32 segments, by its circumference on screen.
QPolygonF disc(QPointF centre, double radius, double zoom, qint64 &vertices)
{
    // One segment per screen point of circumference: radius 2 at zoom 1 gives 12.57, so 12
    // segments, while radius 50 is held at 32.
    const int n = std::clamp(int(std::floor(2 * std::numbers::pi * radius * zoom)), 6, 32);
    QPolygonF polygon;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        polygon << centre + radius * QPointF(std::cos(a), std::sin(a));
    }
    vertices += qint64(n) * 9;
    return orientedPolygon(polygon);
}

QVector<LinePoint> simplifyLinePoints(const QVector<LinePoint> &points, double tolerance)
{
    QVector<QPointF> positions;
    positions.reserve(points.size());
    for (const LinePoint &p : points)
        positions.append(p.pos);
    const QVector<QPointF> kept = VectorRenderer().simplify(positions, float(tolerance), false);
    if (kept.size() >= points.size())
        return points;
    // The simplification returns bare positions, so the coordinates serve as the key to find each
    // point's width and joint again.
    QHash<QPair<double, double>, qsizetype> index;
    for (qsizetype i = 0; i < points.size(); ++i)
        index.insert({points[i].pos.x(), points[i].pos.y()}, i); // the later index wins
    QVector<LinePoint> out;
    double width = points.last().width;
    for (const QPointF &p : kept) {
        const auto it = index.constFind({p.x(), p.y()});
        if (it != index.constEnd()) {
            out.append(points[*it]);
            width = points[*it].width;
        } else {
            // A position not found in the input has no joint of its own; it becomes its own joint
            // and takes the width of the point before it.
            out.append(LinePoint{p, p, width});
        }
    }
    return out;
}

} // namespace

QVector<LinePoint> StrokePainter::linePoints(const QVector<QPointF> &points,
                                             const QVector<double> &weights)
{
    // Surplus points or weights are ignored, so every point has a width.
    const qsizetype n = std::min(points.size(), weights.size());
    QVector<LinePoint> out(n);
    // A joint needs both neighbours, so it is set one step late, once the following point is
    // known. Control points at x = 0, 0, 6 put the middle joint at (0 + 0 + 6) / 6 = 1. The first
    // and last points keep their own position as joint, so the curve starts and ends where the pen
    // did.
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF p(float(points[i].x()), float(points[i].y()));
        out[i] = LinePoint{p, p, float(weights[i])};
        // The joints of the uniform cubic B-spline whose control points are the input points.
        if (i >= 2)
            out[i - 1].jpos = (out[i - 2].pos + 4 * out[i - 1].pos + out[i].pos) / 6;
    }
    return out;
}

QVector<LinePoint> StrokePainter::sampleCurve(const QVector<LinePoint> &input, int predictCount,
                                              const StrokeFrame &frame, int *predicted)
{
    int result = 0;
    QVector<LinePoint> points = input;
    const qsizetype m0 = points.size();
    bool simplified = false;
    if (m0 >= 2) {
        double sum = 0;
        for (qsizetype i = 0; i + 1 < m0; ++i)
            sum += float(length(points[i + 1].jpos - points[i].jpos));
        // Very dense input (under a tenth of a screen point per point) is thinned first.
        if (sum * frame.pageZoom / double(m0) < 0.1 && predictCount == 0 && !frame.temporary) {
            // The tolerance is half a screen point. Thinning happens only without predicted
            // points, so the tail count below still matches the points.
            points = simplifyLinePoints(points, 0.5 / frame.pageZoom);
            simplified = true;
        }
    }
    const qsizetype m = points.size();
    QVector<LinePoint> out;
    out.reserve(m * 4);
    for (qsizetype g = 0; g + 1 < m; ++g) {
        const QPointF j0 = points[g].jpos;
        const QPointF j1 = points[g + 1].jpos;
        const QPointF p = points[g].pos;
        const QPointF q = points[g + 1].pos;
        const double w0 = points[g].width;
        const double w1 = points[g + 1].width;
        // A long stroke in progress is sampled finely only in its last hundred segments.
        const double divisor = frame.temporary && m - g >= 101 ? 100 : 1.5;
        // The step count follows the joint distance on screen: 9 screen points give 9 / 1.5 = 6
        // steps, 30 would give 20 and are held at 16. With the divisor of 100 a segment under 200
        // screen points gets a single step.
        int k = std::clamp(int(std::floor(frame.pageZoom * length(j1 - j0) / divisor)), 1, 16);
        const QRectF box = QRectF(j0, j1).normalized();
        const bool visible = !frame.clipRect.isValid() ||
                             (box.left() <= frame.clipRect.right() &&
                              frame.clipRect.left() <= box.right() &&
                              box.top() <= frame.clipRect.bottom() &&
                              frame.clipRect.top() <= box.bottom());
        // Segments outside the clip still give one sample, which keeps the line connected and the
        // widths running on.
        if (simplified || !visible)
            k = 1;
        // The inner Bézier control points of a uniform B-spline segment lie at one and two thirds
        // between its control points; the joints are the outer two.
        const QPointF c1 = (2 * p + q) / 3;
        const QPointF c2 = (p + 2 * q) / 3;
        // t stops short of 1, as that sample is the next segment's first. The very last joint is
        // added after the loop.
        for (int s = 0; s < k; ++s) {
            const double t = double(s) / k;
            const double u = 1 - t;
            // The width follows the cube of t and so changes late in the segment: from 2 to 4 it
            // is 2.25 at half way. It reaches w1 just where the next segment starts.
            out.append(LinePoint{QPointF(), u * u * u * j0 + 3 * u * u * t * c1 +
                                                 3 * u * t * t * c2 + t * t * t * j1,
                                 w0 + t * t * t * (w1 - w0)});
            out.last().pos = out.last().jpos;
        }
        // Counts samples, not input points. With 10 points and 2 predicted, segments 7 and 8
        // qualify, and their steps are what outline() holds back from the body.
        if (g >= m - predictCount - 1)
            result += k;
    }
    if (m > 0)
        out.append(LinePoint{points.last().jpos, points.last().jpos, points.last().width});
    if (predicted)
        *predicted = result;
    return out;
}

StrokePainter::Outline StrokePainter::outline(const QVector<LinePoint> &pts, int predicted,
                                              double zoom)
{
    Outline out;
    // Quads and discs overlap everywhere. With winding fill and one common orientation they add up
    // to a single shape without holes.
    out.body.setFillRule(Qt::WindingFill);
    const qsizetype n = pts.size();
    if (n < 2)
        return out;
    auto cap = [&](const LinePoint &centre) {
        out.body.addPolygon(disc(centre.pos, centre.width * 0.5, zoom, out.vertices));
        out.body.closeSubpath();
    };
    QPointF prev = pts[0].pos;
    double prevW = pts[0].width;
    QPointF prevDir(0, 0);
    QPointF prevC;
    QPointF prevD;
    bool started = false;
    for (qsizetype next = 1; next < n; ++next) {
        const LinePoint &cur = pts[next];
        // A segment belongs to the body when its end sample comes before the predicted ones.
        const bool firm = next < n - predicted;
        // Placed ahead of the distance check, so a line whose last samples coincide still gets its
        // end disc. With a predicted tail the body gets no end disc.
        if (next == n - 1 && firm)
            cap(cur); // the line's end
        // `prev` stays put here, so very small steps add up until they are long enough to give a
        // direction.
        if (std::abs(cur.pos.x() - prev.x()) < 0.0001 && std::abs(cur.pos.y() - prev.y()) < 0.0001)
            continue;
        const QPointF dir = cur.pos - prev;
        const QPointF perp = normalised(QPointF(-dir.y(), dir.x()));
        QPointF a;
        QPointF b;
        bool startCap = false;
        // Starting from the previous quad's end corners leaves no gap between quads, even where
        // the direction changes.
        if (started) {
            a = prevC;
            b = prevD;
        } else {
            a = prev + perp * prevW / 2;
            b = prev - perp * prevW / 2;
            if (firm) {
                cap(pts[next - 1]); // the line's start
                startCap = true;
            }
        }
        // A turn sharper than 60 degrees gets a disc at the point before the segment that
        // turned (a segment was drawn before this one, so that point exists).
        if (prevDir != QPointF(0, 0) && zoom * cur.width >= 1 &&
            QPointF::dotProduct(normalised(dir), normalised(prevDir)) < 0.5 && !startCap && firm)
            cap(pts[next - 2]);
        const QPointF c = cur.pos + perp * cur.width / 2;
        const QPointF d = cur.pos - perp * cur.width / 2;
        const QPolygonF quad = orientedPolygon(QPolygonF{a, c, d, b});
        if (firm) {
            out.body.addPolygon(quad);
            out.body.closeSubpath();
        } else {
            // Kept as separate paths because each one is filled with its own alpha.
            QPainterPath piece;
            piece.setFillRule(Qt::WindingFill);
            piece.addPolygon(quad);
            out.predicted.append(piece);
        }
        out.vertices += 18;
        prevC = c;
        prevD = d;
        started = true;
        prevDir = dir;
        prevW = cur.width;
        prev = cur.pos;
    }
    return out;
}

QColor StrokePainter::strokeColor(const QString &color, bool adjustColorOnDark, bool darkTheme)
{
    QColor straight = QlStrokeRecord::colorFromString(color);
    if (adjustColorOnDark && darkTheme && straight.alphaF() > 0) {
        // Same hue and saturation at full brightness; greys become white.
        const float alpha = straight.alphaF();
        QColor lifted = straight.toHsv();
        // Dark red (128, 0, 0) becomes (255, 0, 0). Alpha is passed along because setHsvF would
        // otherwise set it to opaque.
        lifted.setHsvF(lifted.hsvHueF(), lifted.hsvSaturationF(), 1.0f, alpha);
        straight = lifted.toRgb();
    }
    return straight;
}

void StrokePainter::drawStroke(QPainter *painter, const QVector<QPointF> &points,
                               const QVector<double> &weights, const QRectF &rect,
                               const QString &colorString, bool tap, int predictCount,
                               StrokeFrame &frame) const
{
    if (!painter || std::min(points.size(), weights.size()) == 0)
        return;
    int predicted = 0;
    const QVector<LinePoint> samples =
        sampleCurve(linePoints(points, weights), predictCount, frame, &predicted);
    const Outline shape = outline(samples, predicted, frame.pageZoom);
    // Counted before the colour check, so a stroke with an invisible colour adds to the total as
    // well.
    frame.vertices += shape.vertices;
    QColor color = strokeColor(colorString, frame.adjustColorOnDark, frame.darkTheme);
    if (color.alphaF() <= 0)
        return; // no colour to draw with
    painter->save();
    painter->setPen(Qt::NoPen);
    if (color.alphaF() < 1) {
        // Translucent: the union filled once over the stroke's rectangle, never darker where
        // the stroke crosses itself. Cloze mode hides it behind the blurred page.
        const bool masked = frame.clozeMode && !tap;
        // The cover must be opaque to hide what lies beneath. Without a usable blurred image it
        // stays in the plain stroke colour.
        if (masked)
            color.setAlphaF(1);
        painter->setClipRect(rect, Qt::IntersectClip);
        QBrush brush(color);
        if (masked && !frame.gaussianImage.isNull() && frame.gaussianRect.width() > 0 &&
            frame.gaussianRect.height() > 0) {
            // The left edge of `g` gives u = 0 and the right edge 1, while y = g.y() gives v = 1
            // and the opposite edge v = 0. The size check above keeps these divisions away from
            // zero.
            const QRectF g = frame.gaussianRect;
            // Page point to texture coordinates, turned with the page, then to image pixels.
            QTransform toUv(1 / g.width(), 0, 0, -1 / g.height(), -g.x() / g.width(),
                            1 + g.y() / g.height());
            // Each case maps the unit square onto itself: 90 turns (u, v) into (1 - v, u), 270
            // into (v, 1 - u) and 180 into (1 - u, 1 - v).
            QTransform turn;
            switch (frame.pageAngle) {
            case 90:
                turn = QTransform(0, 1, -1, 0, 1, 0);
                break;
            case 270:
                turn = QTransform(0, -1, 1, 0, 0, 1);
                break;
            case 180:
                turn = QTransform(-1, 0, 0, -1, 1, 1);
                break;
            default:
                break;
            }
            const QTransform toPixels = QTransform::fromScale(frame.gaussianImage.width(),
                                                              frame.gaussianImage.height());
            brush = QBrush(frame.gaussianImage);
            // QTransform products apply from left to right, so this one leads from page to image
            // pixels. A brush transform leads from the image to the page, hence the inverse.
            brush.setTransform((toUv * turn * toPixels).inverted());
        }
        if (masked) {
            // The cover does not fade: body and predicted pieces are filled as one path.
            QPainterPath all = shape.body;
            for (const QPainterPath &piece : shape.predicted)
                all.addPath(piece);
            painter->fillPath(all, brush);
        } else {
            // The predicted tail fades as an opaque one does; each piece is coloured only
            // where nothing before it was, so the stroke stays one layer deep.
            QPainterPath covered = shape.body;
            painter->fillPath(covered, brush);
            const qsizetype count = shape.predicted.size();
            for (qsizetype i = 0; i < count; ++i) {
                QColor faded = color;
                faded.setAlphaF(float(color.alphaF() * (1 - (2.0 / 3.0) * double(i) / double(count))));
                painter->fillPath(shape.predicted[i].subtracted(covered), faded);
                // Grows with each piece, so the next one is cut against everything filled so far.
                covered = covered.united(shape.predicted[i]);
            }
        }
    } else {
        painter->fillPath(shape.body, color);
        // Predicted segments fade from full alpha towards a third of it.
        const qsizetype count = shape.predicted.size();
        for (qsizetype i = 0; i < count; ++i) {
            QColor faded = color;
            // With three predicted segments the factors are 1, 0.78 and 0.56; a full third is
            // approached but not reached, as i stays below count.
            faded.setAlphaF(float(color.alphaF() * (1 - (2.0 / 3.0) * double(i) / double(count))));
            painter->fillPath(shape.predicted[i], faded);
        }
    }
    painter->restore();
}

// Gives polygons one common direction, so overlapping pieces reinforce each other under winding
// fill instead of cancelling out. The sum is twice the signed area: (0,0), (0,1), (1,1), (1,0)
// gives -2 and is reversed. Empty polygons and those with zero area come back unchanged.
QPolygonF orientedPolygon(QPolygonF polygon)
{
    double area = 0;
    for (qsizetype i = 0; i < polygon.size(); ++i) {
        const QPointF &a = polygon[i];
        const QPointF &b = polygon[(i + 1) % polygon.size()];
        area += a.x() * b.y() - b.x() * a.y();
    }
    if (area < 0)
        std::reverse(polygon.begin(), polygon.end());
    return polygon;
}

} // namespace ink
