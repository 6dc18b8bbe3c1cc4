// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ink/PathUtilities.h"

#include "ink/BezierPath.h"
#include "ink/DrawingHelpers.h"
#include "ink/SampleShapes.h"

#include <QFontMetricsF>
#include <QLoggingCategory>
#include <QPainterPathStroker>
#include <QTextLayout>

#include <cmath>
#include <numbers>

// Draws, clips, measures, transforms and builds vector paths on QPainter, in a y-down coordinate
// system. StrokedPath carries a path together with its pen and fill settings, while the free
// functions mostly work on a plain QPainterPath. The transforms share ApplyCenteredPathTransform,
// which keeps a path centred where it was, and the effects from DrawShadow to BevelPath come down
// to drawShadowed under two different clips. Drawing functions check their pointers first, log a
// warning and return without drawing, and they make their painter changes inside PushDraw blocks.
// The shape builders return paths in the unit square, to be scaled and moved by the caller.
Q_LOGGING_CATEGORY(lcPathUtil, "corvanelle.ink.pathutil")

namespace drawlib {

namespace {

bool checkContext(QPainter *p)
{
    if (!p) {
        qCWarning(lcPathUtil, "No context to draw into");
        return false;
    }
    return true;
}

bool checkPath(const QPainterPath *path)
{
    if (!path) {
        qCWarning(lcPathUtil, "Path cannot be nil");
        return false;
    }
    return true;
}

// An invalid QColor plays the part of a nil colour. StrokedPath's stroke and fill methods do not
// call this, because for them an invalid colour means the painter's current one.
bool checkColor(const QColor &c)
{
    if (!c.isValid()) {
        qCWarning(lcPathUtil, "Color cannot be nil");
        return false;
    }
    return true;
}

// A point of the unit square's circle: θ = 0 at the bottom middle, y down.
QPointF unitPoint(double theta, double r)
{
    // As θ grows the point runs bottom, right, top, left: θ = π/2 with r = 0.5 gives (1, 0.5), and
    // θ = π gives (0.5, 0).
    return {0.5 + r * std::sin(theta), 0.5 + r * std::cos(theta)};
}

// The shadow of a filled path: drawn blurred into an image over the painter's device.
void drawShadowed(QPainter *p, const QPainterPath &fillPath, const QColor &color, QPointF offset,
                  double blur)
{
    // The margin of twice the blur plus 2 on each side leaves room for the blur to spread; without
    // it the shadow would be cut off at the image's edge.
    const QRectF box = fillPath.boundingRect().adjusted(-blur * 2 - 2, -blur * 2 - 2, blur * 2 + 2,
                                                        blur * 2 + 2);
    // Above 40 million pixels the shadow is silently left out rather than allocating the image.
    if (box.isEmpty() || box.width() * box.height() > 4e7)
        return;
    QImage img(box.size().toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the image is blurred and replaced; an image
        // must not be reassigned while a painter is active on it.
        QPainter ip(&img);
        ip.setRenderHint(QPainter::Antialiasing);
        ip.translate(-box.topLeft());
        ip.fillPath(fillPath, color);
    }
    if (blur > 0)
        img = GaussianBlurImage(img, int(std::lround(blur)));
    // The offset is applied only here, so the image needs no extra room for it.
    p->drawImage(box.topLeft() + offset, img);
}

} // namespace

// --- Stroke state ---

QPen StrokedPath::pen(const QColor &color) const
{
    // A width of 0 gives Qt's cosmetic pen and skips the dashes, which could not be divided by it.
    // Otherwise dash lengths stay in path units: {6, 2} at width 2 becomes {3, 1} pen widths.
    QPen pen(color, lineWidth, Qt::SolidLine, lineCap, lineJoin);
    pen.setMiterLimit(miterLimit);
    if (!dashes.isEmpty() && lineWidth > 0) {
        QVector<qreal> units;
        for (qreal d : dashes)
            units << d / lineWidth; // Qt's dashes count in pen widths
        pen.setDashPattern(units);
        pen.setDashOffset(dashPhase / lineWidth);
    }
    return pen;
}

QPointF StrokedPath::center() const
{
    return PathBoundingCenter(path);
}

QRectF StrokedPath::computedBounds() const
{
    return PathBoundingBox(path);
}

QRectF StrokedPath::computedBoundsWithLineWidth() const
{
    return PathBoundingBoxWithLineWidth(*this);
}

void StrokedPath::addDashes()
{
    dashes = {6, 2};
    dashPhase = 0;
}

// An empty pattern leaves the present dashes and phase as they are; it does not clear them. Values
// are rounded to single precision.
void StrokedPath::addDashes(const QVector<double> &pattern)
{
    if (pattern.isEmpty())
        return;
    dashes.clear();
    for (double d : pattern)
        dashes << double(float(d));
    dashPhase = 0;
}

// Takes over the width, cap, join, miter limit and dashes, but keeps the colour of the painter's
// current pen.
void StrokedPath::applyPathPropertiesToContext(QPainter *p) const
{
    if (checkContext(p))
        p->setPen(pen(p->pen().color()));
}

// A width of 0 or less means the path's own width, and an invalid colour means the painter's pen
// colour. The width is changed on a copy, so this object stays as it was and pen() rescales the
// dashes to the new width: {6, 2} drawn at width 4 still measures 6 and 2.
void StrokedPath::stroke(QPainter *p, double width, const QColor &color) const
{
    if (!checkContext(p))
        return;
    PushDraw(p, [&] {
        StrokedPath copy = *this;
        if (width > 0)
            copy.lineWidth = width;
        p->setBrush(Qt::NoBrush);
        p->setPen(copy.pen(color.isValid() ? color : p->pen().color()));
        p->drawPath(path);
    });
}

// A stroke lies half on each side of the outline, so it is drawn at double width and the clip
// removes the outer half: for a width of 3, a stroke of 6 leaves 3 inside.
void StrokedPath::strokeInside(QPainter *p, double width, const QColor &color) const
{
    if (!checkContext(p))
        return;
    PushDraw(p, [&] {
        p->setClipPath(path, Qt::IntersectClip);
        stroke(p, width * 2, color);
    });
}

// The fill rule is set on a copy because QPainterPath stores it in the path itself. An invalid
// colour falls back to the painter's brush colour.
void StrokedPath::fill(QPainter *p, const QColor &color) const
{
    if (!checkContext(p))
        return;
    PushDraw(p, [&] {
        QPainterPath filled = path;
        filled.setFillRule(usesEvenOddFillRule ? Qt::OddEvenFill : Qt::WindingFill);
        p->fillPath(filled, color.isValid() ? color : p->brush().color());
    });
}

void StrokedPath::fillWithMode(QPainter *p, const QColor &color, QPainter::CompositionMode mode) const
{
    if (!checkContext(p))
        return;
    PushDraw(p, [&] {
        p->setCompositionMode(mode);
        // Called within the block so that the composition mode is still set when the fill paints.
        fill(p, color);
    });
}

void StrokedPath::fillWithNoise(QPainter *p, const QColor &color) const
{
    if (!checkContext(p))
        return;
    // The plain colour goes down first, since the noise is screened over it. Screen can only
    // lighten, and at 5% opacity it gives a faint grain.
    fill(p, color);
    PushDraw(p, [&] {
        p->setCompositionMode(QPainter::CompositionMode_Screen);
        p->setOpacity(0.05);
        p->fillPath(path, NoiseColor());
    });
}

void StrokedPath::clipToPath(QPainter *p) const
{
    if (checkContext(p))
        p->setClipPath(path, Qt::IntersectClip);
}

// Clips to the band the outline would cover at this width. Cap, join and miter limit are fixed
// here, and the path's own stroke settings and dashes play no part.
void StrokedPath::clipToStroke(QPainter *p, unsigned width) const
{
    if (!checkContext(p))
        return;
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::FlatCap);
    stroker.setJoinStyle(Qt::MiterJoin);
    stroker.setMiterLimit(4);
    p->setClipPath(stroker.createStroke(path), Qt::IntersectClip);
}

// --- Free functions ---

QRectF PathBoundingBox(const QPainterPath &path)
{
    // The tight box: curves measured, control points excluded.
    return path.toFillPolygon().boundingRect();
}

// Adds half the line width on every side: a width of 4 moves each edge out by 2.
QRectF PathBoundingBoxWithLineWidth(const StrokedPath &path)
{
    const double h = path.lineWidth / 2;
    return PathBoundingBox(path.path).adjusted(-h, -h, h, h);
}

QPointF PathBoundingCenter(const QPainterPath &path)
{
    return PathBoundingBox(path).center();
}

// Unlike PathBoundingCenter this counts control points, so the two can differ for curved paths. A
// null path gives the origin.
QPointF PathCenter(const QPainterPath *path)
{
    return path ? path->controlPointRect().center() : QPointF(0, 0);
}

void ClipToRect(QPainter *p, const QRectF &rect)
{
    if (checkContext(p))
        p->setClipRect(rect, Qt::IntersectClip);
}

void FillRect(QPainter *p, const QRectF &rect, const QColor &color)
{
    StrokedPath s;
    s.path.addRect(rect);
    s.fill(p, color);
}

// Marks the first part of the path with dots about 6 units apart that grow lighter along the way.
// A path of length 60 has n = 10; a fraction of 0.5 draws dots 0 to 5, the last with grey 96.
// Paths shorter than 6 draw nothing.
void ShowPathProgression(QPainter *p, const QPainterPath *path, double fraction)
{
    if (!checkPath(path) || !checkContext(p))
        return;
    fraction = std::clamp(fraction, 0.0, 1.0);
    BezierPath measured;
    for (int i = 0; i < path->elementCount(); ++i) {
        const QPainterPath::Element e = path->elementAt(i);
        if (e.isMoveTo())
            measured.moveTo(e);
        else if (e.isLineTo())
            measured.lineTo(e);
        else if (e.isCurveTo() && i + 2 < path->elementCount()) {
            // QPainterPath stores a cubic as three elements, the first control point followed by
            // two data elements, so the two extra ones are consumed here.
            measured.curveTo(e, path->elementAt(i + 1), path->elementAt(i + 2));
            i += 2;
        }
    }
    const int n = int(measured.pathLength() / 6);
    if (n <= 0)
        return;
    PushDraw(p, [&] {
        p->setPen(Qt::NoPen);
        for (int i = 0; fraction * n >= i; ++i) {
            const QPointF at = measured.pointAtPercent(double(i) / n);
            // Grey runs from 0 at the start to 191 at the full length, so the last dots still show
            // on white.
            const int g = int(std::lround(255 * i * 0.75 / n));
            p->setBrush(QColor(g, g, g));
            p->drawEllipse(at, 1, 1);
        }
    });
}

// Applies the transform about the centre of the path's tight box instead of the origin. Scaling by
// 2 turns a span of 10 to 20, centre 15, into 5 to 25.
void ApplyCenteredPathTransform(QPainterPath &path, const QTransform &transform)
{
    const QPointF c = PathBoundingCenter(path);
    QTransform t;
    t.translate(c.x(), c.y());
    // Qt applies the leftmost matrix first: centre to origin, then the transform, then back.
    // Another order would move the path away from its place.
    path = (QTransform::fromTranslate(-c.x(), -c.y()) * transform * t).map(path);
}

QPainterPath PathByApplyingTransform(const QPainterPath &path, const QTransform &transform)
{
    QPainterPath copy = path;
    ApplyCenteredPathTransform(copy, transform);
    return copy;
}

void RotatePath(QPainterPath &path, double radians)
{
    QTransform t;
    t.rotateRadians(radians);
    ApplyCenteredPathTransform(path, t);
}

void ScalePath(QPainterPath &path, double sx, double sy)
{
    ApplyCenteredPathTransform(path, QTransform::fromScale(sx, sy));
}

void OffsetPath(QPainterPath &path, double dx, double dy)
{
    path.translate(dx, dy);
}

// Puts the top left corner of the tight box on the point, whereas MovePathCenterToPoint uses its
// centre.
void MovePathToPoint(QPainterPath &path, QPointF point)
{
    const QPointF origin = PathBoundingBox(path).topLeft();
    path.translate(point - origin);
}

void MovePathCenterToPoint(QPainterPath &path, QPointF point)
{
    path.translate(point - PathBoundingCenter(path));
}

void MirrorPathHorizontally(QPainterPath &path)
{
    ScalePath(path, -1, 1);
}

void MirrorPathVertically(QPainterPath &path)
{
    ScalePath(path, 1, -1);
}

// Measures, moves, then scales. The move does not alter the size, and scaling about the centre
// keeps the path centred in the rectangle. One factor serves both axes, so proportions are kept.
void FitPathToRect(QPainterPath &path, const QRectF &rect)
{
    const QRectF box = PathBoundingBox(path);
    MovePathCenterToPoint(path, rect.center());
    const double s = AspectScaleFit(box.size(), rect);
    ScalePath(path, s, s);
}

// Stretches each axis on its own, so proportions may change: a 10 by 20 box in a 100 by 100
// rectangle is scaled by 10 and 5. A path with no width or no height, such as a horizontal line,
// would divide by zero and is left entirely untouched, not even moved.
void AdjustPathToRect(QPainterPath &path, const QRectF &rect)
{
    const QRectF box = PathBoundingBox(path);
    if (box.width() <= 0 || box.height() <= 0)
        return;
    MovePathCenterToPoint(path, rect.center());
    ScalePath(path, rect.width() / box.width(), rect.height() / box.height());
}

void AddDashesToPath(StrokedPath &path)
{
    path.addDashes();
}

void CopyBezierDashes(const StrokedPath &source, StrokedPath &destination)
{
    destination.dashes = source.dashes;
    destination.dashPhase = source.dashPhase;
}

// Copies the drawing settings but not the path. A new setting in StrokedPath has to be added here
// to be carried over.
void CopyBezierState(const StrokedPath &source, StrokedPath &destination)
{
    destination.lineWidth = source.lineWidth;
    destination.lineCap = source.lineCap;
    destination.lineJoin = source.lineJoin;
    destination.miterLimit = source.miterLimit;
    destination.flatness = source.flatness;
    destination.usesEvenOddFillRule = source.usesEvenOddFillRule;
    CopyBezierDashes(source, destination);
}

// A character without a glyph in the font, spaces excepted, gives up the whole text: the result is
// an empty path with *ok false. Empty text also gives an empty path, but with *ok true.
QPainterPath BezierPathFromString(const QString &text, const QFont &font, bool *ok)
{
    if (ok)
        *ok = true;
    QPainterPath path;
    if (text.isEmpty())
        return path;
    const QFontMetricsF metrics(font);
    for (const QChar ch : text) {
        if (!metrics.inFont(ch) && !ch.isSpace()) {
            qCWarning(lcPathUtil, "Error retrieving string glyphs");
            if (ok)
                *ok = false;
            return {};
        }
        // Each glyph at the origin, then everything moved left by its advance: the text ends
        // at x = 0. Qt's outlines already have y down, so no mirroring is needed.
        path.addText(QPointF(0, 0), font, QString(ch));
        // Moves the glyphs collected so far as well: with two advances of 10, the first glyph ends
        // up starting at -20 and the second at -10.
        path.translate(-metrics.horizontalAdvance(ch), 0);
    }
    return path;
}

QPainterPath BezierPathFromStringWithFontFace(const QString &text, const QString &fontName)
{
    QFont font(fontName);
    font.setPointSizeF(16);
    if (!QFontInfo(font).exactMatch())
        font = QFont();
    // Set again because the fallback to the default font discards the size.
    font.setPointSizeF(16);
    return BezierPathFromString(text, font);
}

void MirrorPathVerticallyInContext(QPainter *p, QPainterPath &path)
{
    if (!checkContext(p) || !p->device())
        return;
    const double h = p->device()->height() / p->device()->devicePixelRatioF();
    // Maps y to h - y: with h = 100, a point at 30 goes to 70.
    path = QTransform(1, 0, 0, -1, 0, h).map(path);
}

// Fills the shape with lines from the top down and returns in *rest the text that did not fit.
// Without a painter *rest is not written.
void DrawAttributedStringIntoSubpath(QPainter *p, const QPainterPath &path, const QString &text,
                                     const QFont &font, QString *rest)
{
    if (!checkContext(p))
        return;
    // Lines of the path's width at each height, laid out from the top of its box.
    const QRectF box = path.boundingRect();
    QTextLayout layout(text, font);
    const double lineHeight = QFontMetricsF(font).height();
    int used = 0;
    layout.beginLayout();
    double y = box.top();
    QVector<QPair<QTextLine, QPointF>> placed;
    // Only whole lines are placed: a box 50 high with lines of 20 takes two. The 0.01 keeps
    // rounding from losing a line that fits exactly.
    while (y + lineHeight <= box.bottom() + 0.01) {
        const QRectF band(box.left(), y, box.width(), lineHeight);
        QPainterPath strip;
        strip.addRect(band);
        // The line gets the extent of the shape within this band. It is a bounding box, so where
        // the band crosses a gap the line runs across it.
        const QRectF inside = path.intersected(strip).boundingRect();
        // Bands where the shape is narrower than one unit are skipped before a line is created, so
        // they use up no text.
        if (inside.width() < 1) {
            y += lineHeight;
            continue;
        }
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(inside.width());
        placed.append({line, QPointF(inside.left(), y)});
        used = line.textStart() + line.textLength();
        y += lineHeight;
    }
    layout.endLayout();
    PushDraw(p, [&] {
        // Drawing waits until endLayout, when the layout is complete.
        for (const auto &[line, at] : placed)
            line.draw(p, at - line.position());
    });
    if (rest)
        *rest = text.mid(used);
}

void DrawAttributedStringInBezierPath(QPainter *p, const QPainterPath &path, const QString &text,
                                      const QFont &font)
{
    DrawAttributedStringIntoSubpath(p, path, text, font, nullptr);
}

// Pours the text through the subpaths in their stored order, each taking up where the previous one
// stopped. Text left after the last subpath is not drawn. Curves are flattened to polygons first.
void DrawAttributedStringInBezierSubpaths(QPainter *p, const QPainterPath &path,
                                          const QString &text, const QFont &font)
{
    QString remaining = text;
    for (const QPolygonF &poly : path.toSubpathPolygons()) {
        if (remaining.isEmpty())
            break;
        QPainterPath sub;
        sub.addPolygon(poly);
        QString rest;
        DrawAttributedStringIntoSubpath(p, sub, remaining, font, &rest);
        remaining = rest;
    }
}

// Starts at the top middle, with corners on the circle that touches the unit square: 4 sides give
// (0.5, 0), (0, 0.5), (0.5, 1) and (1, 0.5).
QPainterPath BezierPolygon(int sides, bool *ok)
{
    if (ok)
        *ok = sides >= 3;
    if (sides < 3) {
        qCWarning(lcPathUtil, "Error: Please supply at least 3 sides");
        return {};
    }
    QPainterPath path;
    for (int k = 0; k < sides; ++k) {
        const QPointF pt = unitPoint(std::numbers::pi + 2 * std::numbers::pi * k / sides, 0.5);
        k == 0 ? path.moveTo(pt) : path.lineTo(pt);
    }
    path.closeSubpath();
    return path;
}

// Joins n points on the circle, the first at the bottom middle, by cubics whose control points sit
// at thirds of each step. An inflection of 0 puts the control points on the circle too; negative
// values pull the arcs inwards, to the centre at -1, and positive ones push them out, possibly
// beyond the unit square.
QPainterPath BezierInflectedShape(int n, double inflection, bool *ok)
{
    if (ok)
        *ok = n >= 3;
    if (n < 3) {
        qCWarning(lcPathUtil, "Error: Please supply at least 3 inflections");
        return {};
    }
    const double step = 2 * std::numbers::pi / n;
    const double r = (1 + inflection) / 2;
    QPainterPath path;
    path.moveTo(unitPoint(0, 0.5));
    for (int k = 0; k < n; ++k)
        path.cubicTo(unitPoint(step * k + step / 3, r), unitPoint(step * k + 2 * step / 3, r),
                     unitPoint(step * (k + 1), 0.5));
    path.closeSubpath();
    return path;
}

// Alternates tips on the circle with corners halfway between them at radius (1 + inflection) / 2.
// With n = 5 and an inflection of -0.5 the tips are 72° apart and the inner corners lie at radius
// 0.25.
QPainterPath BezierStarShape(int n, double inflection, bool *ok)
{
    if (ok)
        *ok = n >= 3;
    if (n < 3) {
        qCWarning(lcPathUtil, "Error: Please supply at least 3 inflections");
        return {};
    }
    const double step = 2 * std::numbers::pi / n;
    QPainterPath path;
    path.moveTo(unitPoint(0, 0.5));
    for (int k = 0; k < n; ++k) {
        path.lineTo(unitPoint(step * k + step / 2, (1 + inflection) / 2));
        path.lineTo(unitPoint(step * (k + 1), 0.5));
    }
    path.closeSubpath();
    return path;
}

void DrawShadow(QPainter *p, const QPainterPath *path, const QColor &color, QPointF offset, double blur)
{
    if (!checkPath(path) || !checkColor(color) || !checkContext(p))
        return;
    PushDraw(p, [&] {
        // Only what lies outside the path shows.
        QPainterPath outside;
        // Stands in for an unbounded plane; the path and its shadow must lie within a million
        // units of the origin.
        outside.addRect(QRectF(-1e6, -1e6, 2e6, 2e6));
        p->setClipPath(outside.subtracted(*path), Qt::IntersectClip);
        drawShadowed(p, *path, color, offset, blur);
    });
}

void DrawInnerShadow(QPainter *p, const QPainterPath *path, const QColor &color, QPointF offset,
                     double blur)
{
    if (!checkPath(path) || !checkColor(color) || !checkContext(p))
        return;
    PushDraw(p, [&] {
        p->setClipPath(*path, Qt::IntersectClip);
        // The shadow of the path's inverse falls inside it.
        const QRectF box = path->boundingRect().adjusted(-blur * 3 - std::abs(offset.x()) - 4,
                                                         -blur * 3 - std::abs(offset.y()) - 4,
                                                         blur * 3 + std::abs(offset.x()) + 4,
                                                         blur * 3 + std::abs(offset.y()) + 4);
        // A solid frame with the path cut out of it casts the shadow. The margin covers offset and
        // blur, so the frame's outer edge does not show inside the path.
        QPainterPath frame;
        frame.addRect(box);
        drawShadowed(p, frame.subtracted(*path), color, offset, blur);
    });
}

// Chooses black on light colours and white on dark ones. RGB colours are weighed by luminance:
// pure green has 0.7152 and gives black, pure red 0.2126 and gives white. Other colour specs are
// judged by their HSV value.
QColor ContrastColor(const QColor &color)
{
    const double luminance = color.spec() == QColor::Rgb || color.spec() == QColor::ExtendedRgb
                                 ? 0.2126 * color.redF() + 0.7152 * color.greenF() + 0.0722 * color.blueF()
                                 : color.valueF();
    return luminance > 0.5 ? QColor(Qt::black) : QColor(Qt::white);
}

void EmbossPath(QPainter *p, const QPainterPath *path, const QColor &color, double radius, double blur)
{
    if (!checkPath(path) || !checkContext(p))
        return;
    // Moving the inverse left and down darkens or lightens the inner top and right edges; the
    // second call does the left and bottom edges in the given colour.
    DrawInnerShadow(p, path, ContrastColor(color), QPointF(-radius, radius), blur);
    DrawInnerShadow(p, path, color, QPointF(radius, -radius), blur);
}

void InnerBevel(QPainter *p, const QPainterPath *path, const QColor &color, double radius, double theta)
{
    if (!checkPath(path) || !checkColor(color) || !checkContext(p))
        return;
    QColor half = color;
    // Replaces the colour's own alpha rather than scaling it.
    half.setAlphaF(0.5f);
    DrawInnerShadow(p, path, half, QPointF(-radius * std::sin(theta), radius * std::cos(theta)), 2);
}

// With a blur of 0 the shadow is a sharp copy of the path, visible only where it sticks out. An
// angle of 0 moves it straight down, π/2 to the right.
void ExtrudePath(QPainter *p, const QPainterPath *path, const QColor &color, double radius, double theta)
{
    if (!checkPath(path) || !checkColor(color) || !checkContext(p))
        return;
    DrawShadow(p, path, color, QPointF(radius * std::sin(theta), radius * std::cos(theta)), 0);
}

void BevelPath(QPainter *p, const QPainterPath *path, const QColor &color, double radius, double theta)
{
    if (!checkPath(path) || !checkColor(color) || !checkContext(p))
        return;
    DrawInnerShadow(p, path, color, QPointF(-radius * std::sin(theta), radius * std::cos(theta)), 2);
    // The outer part goes the opposite way at half the distance: with radius 4 and angle 0 the
    // inner offset is (0, 4), along the top edge, and the outer (0, -2), just above it.
    DrawShadow(p, path, color, QPointF(radius * std::sin(theta) / 2, -radius * std::cos(theta) / 2), 0);
}

} // namespace drawlib
