// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pageview/ExcerptDrawing.h"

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
void fillDashedHorizontal(QPainter &p, double x0, double x1, double y, double width, double on,
                          double off, const QColor &color, const QRectF &clip)
{
    const double half = width / 2;
    if (!(x1 > x0) || !(width > 0) || y + half < clip.top() || y - half > clip.bottom())
        return;
    const double period = on + off;
    if (!(on > 0) || !(off >= 0) || (x1 - x0) / period > kMaxDashes) {
        p.fillRect(QRectF(x0, y - half, x1 - x0, width), color);
        return;
    }
    // Dashes wholly left of the clip are skipped without drawing.
    double s = 0;
    if (clip.left() > x0 + on)
        s = std::floor((clip.left() - x0) / period) * period;
    for (; x0 + s < x1 && x0 + s <= clip.right(); s += period) {
        const double a = x0 + s, b = std::min(x1, a + on);
        p.fillRect(QRectF(a, y - half, b - a, width), color);
    }
}

// A rectangle's outline stroked `width` wide with mitred corners: the ring between the
// rectangle grown and shrunk by half the width, filled once (no seams where sides meet).
void fillRectOutline(QPainter &p, const QRectF &r, double width, const QColor &color)
{
    const double half = width / 2;
    const QRectF outer = r.adjusted(-half, -half, half, half);
    const QRectF inner = r.adjusted(half, half, -half, -half);
    if (inner.width() <= 0 || inner.height() <= 0) {
        p.fillRect(outer, color);
        return;
    }
    QPainterPath ring;
    ring.setFillRule(Qt::OddEvenFill);
    ring.addRect(outer);
    ring.addRect(inner);
    p.fillPath(ring, color);
}

// A rectangle's outline dashed as a pen draws it: around from the top left corner clockwise,
// `width` wide, butt caps, `on` and `off` long dashes from phase 0, a dash turning a corner
// joined with a bevel. Straight dashes are rectangles; dashes round a corner become one
// polygon each.
void fillDashedRectOutline(QPainter &p, const QRectF &r, double width, double on, double off,
                           const QColor &color, const QRectF &clip)
{
    const double half = width / 2;
    if (!r.adjusted(-half, -half, half, half).intersects(clip) || !(width > 0))
        return;
    const double period = on + off;
    const double W = r.width(), H = r.height();
    const double perimeter = 2 * (W + H);
    if (!(on > 0) || !(off >= 0) || !(perimeter > 0) || perimeter / period > kMaxDashes) {
        fillRectOutline(p, r, width, color);
        return;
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
    // Dashes that turn a corner, and the first and last (which meet at the start when the last
    // reaches it), are filled together as one area, as the pen fills its dashes: their parts
    // overlap and must not be blended twice.
    QPainterPath joined;
    joined.setFillRule(Qt::WindingFill);
    for (double s = 0; s < perimeter; s += period) {
        const double e = std::min(perimeter, s + on);
        const int first = sideAt(s);
        // A dash ending on a corner does not turn it.
        const int last = std::max(first, sideAt(std::nextafter(e, 0.0)));
        const bool alone = first == last && s > 0 && s + period < perimeter;
        QPointF from = pointAt(s);
        QRectF reach;
        for (int i = first; i <= last; ++i) {
            const QPointF to = i == last ? pointAt(e) : corner[(i + 1) % 4];
            const QRectF piece = QRectF(from + outside(i), to - outside(i)).normalized();
            reach |= piece;
            if (!alone)
                joined.addRect(piece);
            if (i < last) {
                // The bevel across the outside of the corner.
                joined.addPolygon(QPolygonF({to, to + outside(i), to + outside(i + 1), to}));
            }
            from = to;
        }
        if (alone && reach.intersects(clip))
            p.fillRect(reach, color);
    }
    if (!joined.isEmpty() && joined.boundingRect().intersects(clip))
        p.fillPath(joined, color);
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

void drawSelList(QPainter *painter, const ExcerptPageGeometry &g, const SelListDrawing &d,
                 QList<PageShapeLayer> *shapeLayers)
{
    const bool shapeMode = d.addShapeLayer;
    if (shapeMode ? !shapeLayers : !painter)
        return;
    const double k = g.lineUnit();
    const double W = g.pageWidth();
    if (!shapeMode) {
        painter->save();
        painter->setBrush(d.fillColor);
    }
    const QVariantList &list = d.selList;
    const int firstPage = list.isEmpty() ? 0 : list.first().toMap().value(pageNo).toInt();
    const int lastPage = list.isEmpty() ? 0 : list.last().toMap().value(pageNo).toInt();
    int startIndex = -1, endIndex = -1;
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).toMap().value(pageNo).toInt() != g.pageNo)
            continue;
        if (startIndex < 0 && firstPage == g.pageNo)
            startIndex = i;
        if (lastPage == g.pageNo)
            endIndex = i;
    }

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
            painter->setBrush(Qt::NoBrush);
            strokeHandlesInContext(*painter, barPath, bar, k);
            if (knobCentre) {
                painter->setPen(Qt::NoPen);
                painter->setBrush(knob);
                painter->drawEllipse(*knobCentre, 4 * k, 4 * k);
            }
            painter->setBrush(d.fillColor);
        };
        if (startIndex >= 0) {
            const QRectF V = g.toView(entryRect(list.at(startIndex).toMap()));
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
        if (endIndex >= 0) {
            const QRectF V = g.toView(entryRect(list.at(endIndex).toMap()));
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
        if (!shapeMode)
            painter->restore();
        return;
    }

    // Pieces, last first, so that the first piece ends on top.
    for (int i = int(list.size()) - 1; i >= 0; --i) {
        const QVariantMap e = list.at(i).toMap();
        if (e.value(pageNo).toInt() != g.pageNo)
            continue;
        const QRectF R = entryRect(e);
        const QVariantList P = e.value(path).toList();
        const QRectF V = g.toView(R);
        if (!d.commentsIcon.isNull() && i == list.size() - 1 && painter) {
            const QRectF square = g.toView(QRectF(R.x() + R.width() + 1, R.y() - 5, 10, 10));
            painter->drawImage(square, d.commentsIcon);
        }
        const QPainterPath fillPath = P.isEmpty() ? [&] {
            QPainterPath r;
            r.addRect(V);
            return r;
        }()
                                                  : outlinePath(P, g);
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
        const double lineWidth = d.type == 1 ? k : 2 * k;
        if (shapeMode) {
            if (d.fillColor.alpha() != 0)
                shapeLayers->append({QString(), fillPath, d.fillColor, Qt::transparent, 0});
            if (d.type != 0)
                shapeLayers->append({QString(), linePath, Qt::transparent, d.penColor, lineWidth});
            continue;
        }
        if (P.isEmpty())
            painter->fillRect(V, d.fillColor);
        else
            painter->fillPath(fillPath, d.fillColor);
        if (d.type != 0 && d.penColor.alpha() != 0) {
            if (P.isEmpty() && d.texSelMode) {
                // The underline: a butt-capped line is its rectangle.
                painter->fillRect(QRectF(V.x(), V.y() + V.height() - lineWidth / 2, V.width(),
                                         lineWidth),
                                  d.penColor);
            } else if (P.isEmpty()) {
                fillRectOutline(*painter, V, lineWidth, d.penColor);
            } else {
                painter->setBrush(Qt::NoBrush);
                painter->setPen(
                    QPen(d.penColor, lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
                painter->drawPath(linePath);
                painter->setBrush(d.fillColor);
            }
        }
    }
    if (shapeMode)
        return;

    const QRectF clip = clipBox(*painter);
    const QColor outline = d.type == 2 ? withAlpha(blendColors(d.maskColor, Qt::black, 0.7), 0.5)
                                       : withAlpha(blendColors(d.maskColor, Qt::black, 0.8), 0.2);
    if (d.hasAttributedText) {
        const AttributedString &text = d.attributedText;
        const QString &chars = text.string();
        const QList<TextRange> words =
            d.requireTextCoords ? resolveStringToRangeList(chars) : QList<TextRange>();
        const QList<TextRange> masks = rangeListFromVariant(d.maskRangeList);
        auto drawRanges = [&](const QList<TextRange> &ranges, bool isMask) {
            for (const TextRange &r : ranges) {
                if (r.location < 0 || r.length < 0 || r.end() > text.length() ||
                    onlySeparators(chars, r))
                    continue;
                for (const QRectF &line : excerptLineRects(text, r, g.pageNo)) {
                    const double inset = line.height() / 100;
                    const QRectF L = line.adjusted(inset, inset, -inset, -inset);
                    const QRectF V = g.toView(L);
                    if (!V.adjusted(-2 * k, -2 * k, 2 * k, 2 * k).intersects(clip))
                        continue;
                    if (!isMask) {
                        painter->setBrush(Qt::NoBrush);
                        painter->setPen(QPen(outline, k));
                        painter->drawPath(pathRoundRectRadius(V, V.height() / 3));
                        continue;
                    }
                    const double diagL = std::hypot(L.width(), L.height());
                    const double dd =
                        diagL > 0 ? std::hypot(V.width(), V.height()) / diagL * (W / 600) : k;
                    if (d.emphasisAsClozeOnBook && QVariant::fromValue(r) != g.tapObject) {
                        painter->fillRect(V, g.maskCoverColor);
                        painter->fillRect(V, d.fillColor);
                    }
                    // The cloze underline: 2d wide, 6d on and 3d off.
                    fillDashedHorizontal(*painter, V.x(), V.x() + V.width(),
                                         V.y() + V.height() + 2 * dd, 2 * dd, 6 * dd, 3 * dd,
                                         g.maskStrokeColor, clip);
                }
            }
        };
        drawRanges(words, false);
        drawRanges(masks, true);
    }

    if (!d.maskRectList.isEmpty()) {
        std::optional<QRectF> firstOnPage;
        for (const QVariant &v : list) {
            const QVariantMap e = v.toMap();
            if (e.value(pageNo).toInt() == g.pageNo) {
                firstOnPage = entryRect(e);
                break;
            }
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
            if (!V.intersects(clip))
                continue;
            const double dd =
                std::hypot(V.width(), V.height()) / std::hypot(Q.width(), Q.height()) * (W / 600);
            // The outline: 1.5d wide, 3d on and 1.5d off.
            fillDashedRectOutline(*painter, V, 1.5 * dd, 3 * dd, 1.5 * dd, g.maskStrokeColor,
                                  clip);
            if (d.emphasisAsClozeOnBook && QVariant(m) != g.tapObject) {
                painter->fillRect(V, g.maskCoverColor);
                painter->fillRect(V, d.fillColor);
            } else {
                painter->fillRect(V, withAlpha(d.maskColor, 0.5));
            }
        }
    }
    painter->restore();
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
    if (t == 1) {
        look.fillColor = withAlpha(P, a);
        look.penColor = Qt::transparent;
    } else if (t == 0 || (t == -1 && textMode)) {
        look.fillColor = withAlpha(P, a);
        look.penColor = blendColors(P, Qt::black, 0.7);
    } else {
        look.fillColor = Qt::transparent;
        look.penColor = P;
    }
    if (style == QLatin1String("quills-annotation1c") &&
        entry.value(QStringLiteral("highlights")).toBool())
        look.fillColor = Qt::transparent;
    look.maskColor = blendColors(P, Qt::black, 0.9);
    return look;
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
    if (info.value(QStringLiteral("renderBlur")).toBool())
        drawBlurCovers(painter, info, g, theme, blurImage);
    const bool cloze = info.value(QStringLiteral("emphasisAsClozeOnBook")).toBool();
    const bool coords = info.value(QStringLiteral("requireDisplayTextCoords")).toBool();
    // A note whose pieces on this page, with room for its lines, masks and comment mark, miss
    // the tile is not drawn into it.
    const QRectF clip = clipBox(painter);
    const double margin = 25 * g.lineUnit();
    for (const QVariant &v : info.value(QStringLiteral("notesInfo")).toList()) {
        const QVariantMap entry = v.toMap();
        const QVariantMap data = entry.value(QStringLiteral("userData")).toMap();
        QRectF reach;
        for (const QVariant &e : data.value(selLst).toList()) {
            const QVariantMap piece = e.toMap();
            if (piece.value(pageNo).toInt() == g.pageNo)
                reach |= g.toView(piece.value(rect).toRectF());
        }
        if (!reach.isNull() && !reach.adjusted(-margin, -margin, margin, margin).intersects(clip))
            continue;
        const ExcerptLook look = noteLook(entry, info, theme.isGray());
        const bool focus = data.value(isFocus).toBool();
        SelListDrawing d =
            coverDrawing(data, entry.value(maskRects).toList(), coords, look.fillColor);
        d.penColor = look.penColor;
        d.maskColor = look.maskColor;
        d.type = focus ? 2 : 1;
        d.readOnly = focus && entry.value(QStringLiteral("readonly")).toBool();
        if (entry.value(QStringLiteral("hasComments")).toBool())
            d.commentsIcon = commentIconTinted(withAlpha(look.maskColor, 0.5));
        d.emphasisAsClozeOnBook = cloze;
        drawSelList(&painter, g, d);
    }
    drawTextBoxes(painter, info.value(QStringLiteral("texts")).toList(), info, theme);
}
