// SPDX-License-Identifier: AGPL-3.0-or-later
#include "InkDrawing.h"

#include "ShapeRenderer.h"

#include <QDataStream>
#include <QIODevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ink {

namespace {

// Turns handwriting strokes into pixels and into a compact byte format, and back. Drawing builds
// one filled outline per stroke from its points, maps it through the stroke's transform, and tints
// it with a colour derived from ink kind, point opacities and appearance; rendering to an image
// sets up a scaled painter and reuses that same drawing path. Encoding and decoding mirror each
// other field by field, so a change to the order or width of a value on one side needs the same
// change on the other, along with the size constants that the decoder checks counts against.
constexpr quint32 kMagic = 0x43564B31; // "CVK1"
constexpr quint16 kVersion = 1;
// Smallest encoded sizes, used to refuse counts the bytes cannot hold.
constexpr qint64 kPointBytes = 7 * 8;
// Ink byte, four colour doubles, date, six transform doubles, then the mask and point counts: 97
// bytes for a stroke with no mask and no points.
constexpr qint64 kStrokeBytes = 1 + 4 * 8 + 8 + 6 * 8 + 4 + 4;
constexpr qint64 kPathElementBytes = 4 + 2 * 8;

// A negative width counts as zero, so outlines and bounds agree on the nib.
double nibWidth(const InkPoint &p)
{
    return std::max(0.0, p.size.width());
}

// One colour serves the whole stroke, so the point opacities are averaged rather than applied one
// by one. An opaque marker colour with points at 1.0 and 0.5 gets 0.75 * 0.5 = 0.375 alpha.
QColor inkColor(const InkStroke &s, bool dark)
{
    QColor c = s.color;
    if (dark) {
        float h, sat, l, a;
        c.getHslF(&h, &sat, &l, &a);
        // Only lightness flips; hue, saturation and alpha are kept. Black (0) becomes white (1),
        // and a lightness of 0.3 becomes 0.7.
        c = QColor::fromHslF(h, sat, 1.0f - l, a);
    }
    double opacity = 0;
    for (const InkPoint &p : s.points)
        opacity += std::clamp(p.opacity, 0.0, 1.0);
    if (!s.points.isEmpty())
        opacity /= double(s.points.size());
    if (s.ink == InkType::Marker)
        opacity *= 0.5;
    else if (s.ink == InkType::Pencil)
        opacity *= 0.8;
    c.setAlphaF(float(c.alphaF() * opacity));
    return c;
}

// The stroke's outline in drawing coordinates: one capsule per segment, filled once with the
// winding rule so a translucent ink never darkens where the stroke crosses itself.
QPainterPath strokeOutline(const InkStroke &s)
{
    QVector<Point> pts;
    pts.reserve(s.points.size());
    for (const InkPoint &p : s.points)
        pts.append(Point(p.location.x(), p.location.y(), nibWidth(p)));
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    // A lone point has no segment to build a capsule from, so it becomes a dot: a nib of 4 gives a
    // radius of 2.
    if (pts.size() == 1) {
        const double r = pts.first().weight / 2;
        path.addEllipse(QPointF(pts.first().x, pts.first().y), r, r);
    } else {
        for (const QPainterPath &piece : UIRenderer::weightedSegments(pts, true, true))
            path.addPath(piece);
    }
    // Mapping comes last, so the nib scales, rotates and shears along with the points.
    return s.transform.map(path);
}

// The order matches the six-argument QTransform constructor that the decoder calls.
void writeTransform(QDataStream &out, const QTransform &t)
{
    out << t.m11() << t.m12() << t.m21() << t.m22() << t.dx() << t.dy();
}

void writePath(QDataStream &out, const QPainterPath &path)
{
    out << qint32(path.elementCount());
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        out << qint32(e.type) << e.x << e.y;
    }
}

bool finite(double v)
{
    return std::isfinite(v);
}

} // namespace

// The nib is added before the transform so that it scales too: points at x 0 and 10 with a widest
// nib of 2 give -1 to 11, and a doubling transform makes that -2 to 22.
QRectF InkStroke::renderBounds() const
{
    if (points.isEmpty())
        return {};
    double minX = points.first().location.x(), maxX = minX;
    double minY = points.first().location.y(), maxY = minY;
    double nib = 0;
    for (const InkPoint &p : points) {
        minX = std::min(minX, p.location.x());
        maxX = std::max(maxX, p.location.x());
        minY = std::min(minY, p.location.y());
        maxY = std::max(maxY, p.location.y());
        nib = std::max(nib, nibWidth(p));
    }
    const double r = nib / 2;
    QRectF box = transform.mapRect(QRectF(QPointF(minX - r, minY - r), QPointF(maxX + r, maxY + r)));
    if (!mask.isEmpty())
        box = box.intersected(transform.map(mask).boundingRect());
    return box;
}

bool InkStroke::operator==(const InkStroke &other) const
{
    // Colours are compared as 16-bit RGBA channels, so the same colour held in another colour
    // model still matches.
    return ink == other.ink && color.rgba64() == other.color.rgba64() &&
           points == other.points && creationDate == other.creationDate &&
           transform == other.transform && mask == other.mask;
}

QRectF InkDrawing::bounds() const
{
    QRectF out;
    for (const InkStroke &s : m_strokes) {
        const QRectF b = s.renderBounds();
        // Skips strokes without points, whose null box would add nothing. A box that is flat in
        // just one direction is not null and still counts.
        if (b.isEmpty() && b.isNull())
            continue;
        out = out.isNull() ? b : out.united(b);
    }
    return out;
}

void InkDrawing::append(const InkDrawing &other)
{
    m_strokes.append(other.m_strokes);
}

InkDrawing InkDrawing::transformed(const QTransform &t) const
{
    InkDrawing out = *this;
    // The stroke's own transform applies first and t second; swapping the factors would move
    // strokes within their own coordinates instead of the drawing's.
    for (InkStroke &s : out.m_strokes)
        s.transform = s.transform * t;
    return out;
}

// The pointer refers into this drawing's list, so it must not be kept past a change to the drawing
// or its destruction.
const InkStroke *InkDrawing::newestStroke() const
{
    const InkStroke *best = nullptr;
    for (const InkStroke &s : m_strokes)
        if (!best || s.creationDate > best->creationDate)
            best = &s;
    return best;
}

QByteArray InkDrawing::toBytes() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out.setByteOrder(QDataStream::LittleEndian);
    // Fixes each double at eight bytes, which the size constants rely on.
    out.setFloatingPointPrecision(QDataStream::DoublePrecision);
    out << kMagic << kVersion << qint32(m_strokes.size());
    for (const InkStroke &s : m_strokes) {
        const QRgba64 c = s.color.rgba64();
        out << quint8(s.ink) << double(c.red()) / 65535.0 << double(c.green()) / 65535.0
            << double(c.blue()) / 65535.0 << double(c.alpha()) / 65535.0;
        // The smallest 64-bit value stands for "no date", and the decoder leaves the date unset
        // when it meets it.
        out << qint64(s.creationDate.isValid() ? s.creationDate.toMSecsSinceEpoch()
                                               : std::numeric_limits<qint64>::min());
        writeTransform(out, s.transform);
        writePath(out, s.mask);
        out << qint32(s.points.size());
        for (const InkPoint &p : s.points)
            out << p.location.x() << p.location.y() << p.size.width() << p.size.height()
                << p.opacity << p.force << p.timeOffset;
    }
    return bytes;
}

std::optional<InkDrawing> InkDrawing::fromBytes(const QByteArray &bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_4);
    in.setByteOrder(QDataStream::LittleEndian);
    in.setFloatingPointPrecision(QDataStream::DoublePrecision);
    quint32 magic = 0;
    quint16 version = 0;
    qint32 strokeCount = 0;
    in >> magic >> version >> strokeCount;
    if (in.status() != QDataStream::Ok || magic != kMagic || version != kVersion ||
        strokeCount < 0)
        return std::nullopt;
    // Bytes not yet read, so each count is weighed against what is left at that moment.
    auto remaining = [&] { return qint64(bytes.size()) - in.device()->pos(); };
    // The product is taken in 64 bits, so a huge count cannot wrap around and pass. With 200 bytes
    // left, a count of 2 (194) passes and 3 (291) is refused before the reserve.
    if (qint64(strokeCount) * kStrokeBytes > remaining())
        return std::nullopt;
    QVector<InkStroke> strokes;
    strokes.reserve(strokeCount);
    for (qint32 i = 0; i < strokeCount; ++i) {
        InkStroke s;
        quint8 ink = 0;
        double r, g, b, a;
        qint64 date = 0;
        in >> ink >> r >> g >> b >> a >> date;
        if (ink > quint8(InkType::Marker))
            return std::nullopt;
        s.ink = InkType(ink);
        // Written as a negated range test so that NaN fails too.
        for (double v : {r, g, b, a})
            if (!(v >= 0 && v <= 1))
                return std::nullopt;
        s.color = QColor::fromRgbF(float(r), float(g), float(b), float(a));
        if (date != std::numeric_limits<qint64>::min())
            s.creationDate = QDateTime::fromMSecsSinceEpoch(date, Qt::UTC);
        double m[6];
        for (double &v : m) {
            in >> v;
            if (!finite(v))
                return std::nullopt;
        }
        s.transform = QTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
        qint32 elements = 0;
        in >> elements;
        // Reads past the end set a lasting stream status, so this one check also covers the fields
        // read before the count.
        if (in.status() != QDataStream::Ok || elements < 0 ||
            qint64(elements) * kPathElementBytes > remaining())
            return std::nullopt;
        for (qint32 k = 0; k < elements; ++k) {
            qint32 type = 0;
            double x, y;
            in >> type >> x >> y;
            if (!finite(x) || !finite(y))
                return std::nullopt;
            switch (QPainterPath::ElementType(type)) {
            case QPainterPath::MoveToElement:
                s.mask.moveTo(x, y);
                break;
            case QPainterPath::LineToElement:
                s.mask.lineTo(x, y);
                break;
            case QPainterPath::CurveToElement: {
                // A curve is followed by its two data elements.
                double x2, y2, x3, y3;
                qint32 t2 = 0, t3 = 0;
                in >> t2 >> x2 >> y2 >> t3 >> x3 >> y3;
                // The curve's three elements must all lie within the declared count: with 4
                // elements, a curve at index 1 fits (1 + 2 < 4), while one at index 2 is refused.
                if (t2 != QPainterPath::CurveToDataElement ||
                    t3 != QPainterPath::CurveToDataElement || k + 2 >= elements)
                    return std::nullopt;
                s.mask.cubicTo(x, y, x2, y2, x3, y3);
                // Steps over the two data elements just consumed; the loop's own increment covers
                // the first.
                k += 2;
                break;
            }
            // Also refuses a curve data element that does not follow a curve start.
            default:
                return std::nullopt;
            }
        }
        qint32 pointCount = 0;
        in >> pointCount;
        if (in.status() != QDataStream::Ok || pointCount < 0 ||
            qint64(pointCount) * kPointBytes > remaining())
            return std::nullopt;
        s.points.resize(pointCount);
        for (InkPoint &p : s.points) {
            double x, y, w, h;
            in >> x >> y >> w >> h >> p.opacity >> p.force >> p.timeOffset;
            p.location = {x, y};
            p.size = {w, h};
        }
        strokes.append(std::move(s));
    }
    // Leftover bytes are refused as well as truncated ones, so the input must be exactly one
    // drawing.
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    return InkDrawing(std::move(strokes));
}

void InkDrawing::draw(QPainter *painter, const QRectF &clip, bool dark) const
{
    if (!painter)
        return;
    for (const InkStroke &s : m_strokes) {
        if (s.points.isEmpty())
            continue;
        if (!clip.isEmpty() && !s.renderBounds().intersects(clip))
            continue;
        // Clip and blend mode are set per stroke, and restoring them keeps one stroke's mask or
        // multiply mode from affecting the next stroke or the caller.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The painter does not carry the stroke's transform, so the mask is mapped here.
        // Intersecting keeps any clip the caller has set.
        if (!s.mask.isEmpty())
            painter->setClipPath(s.transform.map(s.mask), Qt::IntersectClip);
        // Multiply lets what lies beneath show through the marker instead of being covered.
        if (s.ink == InkType::Marker)
            painter->setCompositionMode(QPainter::CompositionMode_Multiply);
        painter->fillPath(strokeOutline(s), inkColor(s, dark));
        painter->restore();
    }
}

QImage InkDrawing::imageOfRect(const QRectF &rect, double scale, bool dark) const
{
    if (rect.isEmpty() || !(scale > 0) || !std::isfinite(scale))
        return {};
    // Rounds up so a partial last pixel is kept: a width of 10.2 at scale 2 gives 21 pixels.
    const double w = std::ceil(rect.width() * scale), h = std::ceil(rect.height() * scale);
    // The negated test also catches NaN, and the size is checked as doubles before the casts to
    // int. An 8192 by 8192 image is exactly at the pixel limit and passes.
    if (!(w >= 1 && h >= 1) || w > 65535 || h > 65535 || w * h > double(kMaxImagePixels))
        return {};
    QImage image(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.scale(scale, scale);
    // Issued after the scale, so the offset is in drawing units: with the corner at (5, 5) and
    // scale 2, the point (6, 5) lands on pixel (2, 0).
    p.translate(-rect.topLeft());
    draw(&p, rect, dark);
    p.end();
    return image;
}

} // namespace ink
